// SPDX-License-Identifier: MIT
#pragma once

#include "macro/macro_reader.hpp"
#include "platform/input_synthesizer.hpp"
#include "platform/status.hpp"
#include "playback/replays.hpp"
#include "playback/timeline.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace keyloom {

// What a playback worker works with. The application keeps the synthesizers and the replays
// alive for the whole run of the program, since workers are never joined. `show_error` must
// post to the GUI thread.
struct playback_context {
    keyloom::mouse_controller& mouse_controller;
    keyloom::keyboard_controller& keyboard_controller;
    keyloom::replays& replays;
    std::function<void(error)> show_error;
    // Seconds on a monotonic clock.
    std::function<double()> now;
    // Waits until now() reaches `deadline`; returns false at once when a stop has come since
    // the replay noted `seen`, also in the middle of the wait.
    std::function<bool(double deadline, std::uint32_t seen)> wait_until;
    std::filesystem::path macro_path;
    // Key events go at least this far apart at any speed (see min_key_gap).
    double key_gap = min_key_gap;
    // How the worker reads macro_path; tests hand it records without a file.
    std::function<macro_data(const std::filesystem::path&)> read = read_macro;
};

// The worker's body: reads the macro file, parses the two field texts and replays the file
// `repeat` times, unless a stop has come since `stops_seen`, the stop generation when 재생 was
// pressed. Never throws.
void playback(const playback_context& context, const std::string& repeat_text,
              const std::string& speed_text, std::uint32_t stops_seen);

// Notes the stop generation and starts a detached worker running playback(); returns at once.
void start_playback(std::shared_ptr<const playback_context> context, std::string repeat_text,
                    std::string speed_text);

} // namespace keyloom
