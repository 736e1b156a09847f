// SPDX-License-Identifier: MIT
#pragma once

#include "macro/event_record.hpp"
#include "platform/status.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace keyloom {

// Everything recording shares between the GUI thread and the listener's thread.
struct recording_state {
    std::mutex mutex;
    // Guarded by mutex while recording is on; once a stop has switched it off and held the
    // mutex, the GUI thread alone uses them until the next start.
    std::vector<event_record> events;
    double start_time = 0.0; // monotonic seconds of the last start; guarded like events
    std::atomic<bool> recording{false};
    // F12: stops every replay; called on the listener's thread.
    std::function<void()> request_stop;
    // GUI thread only: whether any recording was started since the program began.
    bool started_once = false;
    // GUI thread only: whether the list of the last recording is in the macro file.
    bool saved = false;
    // Set the status line; callable from any thread.
    std::function<void(status)> set_status;
    // Shows the error box; GUI thread.
    std::function<void(error)> show_error;
};

} // namespace keyloom
