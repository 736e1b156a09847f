// SPDX-License-Identifier: MIT
#pragma once

#include "platform/input_synthesizer.hpp"
#include "platform/status.hpp"
#include "playback/held_inputs.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace keyloom {

// What every replay of the program shares, in one place: the stop generation that F12 counts
// up, the wake-up of replays waiting for their next record, the workers running now (so that
// what they hold can be let go when the program ends) and the status line's playing and idle.
// The program has one; workers are never joined, so it lives until the process ends.
struct replays {
    // Each replay notes it when 재생 is pressed and stops once it has moved on, so a stop
    // reaches every replay that existed at the press of F12 (one still reading its file too)
    // and none started later.
    std::atomic<std::uint32_t> stop_playback{0};
    // Wakes replays waiting for their next record; any thread.
    std::function<void()> wake;
    // Sets the status line; any thread.
    std::function<void(status)> set_status;

    std::mutex mutex;
    bool closed = false;                                 // guarded by mutex
    std::vector<std::shared_ptr<worker_inputs>> workers; // guarded by mutex
};

// F12: every replay that exists stops at once. The status comes first, so a replay woken here
// sets its own status after it. Any thread.
void request_stop(replays& r);

// The stop generation now, for a replay starting.
std::uint32_t current_stop(const replays& r);

// Whether a stop has come since a replay noted `seen`.
bool stopped_since(const replays& r, std::uint32_t seen);

// Creates a worker's inputs and enters them among the running workers; the first one to run
// sets the status to playing. Once the program is ending, the inputs come closed.
std::shared_ptr<worker_inputs> start_worker(replays& r, mouse_controller& mouse,
                                            keyboard_controller& keyboard);

// Releases what the worker still holds and takes it off the list; the last one to end sets
// the status back to idle.
void finish_worker(replays& r, const std::shared_ptr<worker_inputs>& inputs);

// For the end of the program: releases everything every running worker holds and closes
// their inputs, so that workers left running can't press anything any more.
void end_replays(replays& r);

} // namespace keyloom
