// SPDX-License-Identifier: MIT
#pragma once

#include "platform/input_listener.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace keyloom::testing {

// What a listener reported, one line per callback ("move 10 20", "click 300 200 Button.left
// down", "scroll 40 50 0 1", "press 'a'", "release Key.f12"), and when it said each happened.
struct listener_journal {
    std::mutex mutex;
    std::vector<std::string> lines; // guarded by mutex
    std::vector<double> times;      // guarded by mutex; of each line

    void add(double when, std::string line);
    // The lines so far, which are then forgotten with their times.
    std::vector<std::string> take();
    std::vector<std::string> snapshot();
    listener_callbacks callbacks();
};

} // namespace keyloom::testing
