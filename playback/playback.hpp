#pragma once

#include "macro/macro_reader.hpp"
#include "platform/input_synthesizer.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace keyloom {

// What a playback worker works with. The application keeps the synthesizers and the stop flag
// alive for the whole run of the program, since workers are never joined. `set_status` and
// `show_error` must post to the GUI thread; `sleep` waits the given number of seconds.
struct playback_context {
    keyloom::mouse_controller& mouse_controller;
    keyloom::keyboard_controller& keyboard_controller;
    std::atomic<bool>& stop_playback;
    std::function<void(const std::string&)> set_status;
    std::function<void(const std::string& title, const std::string& text)> show_error;
    std::function<void(double seconds)> sleep;
    std::filesystem::path macro_path;
    // How the worker reads macro_path; tests hand it records without a file.
    std::function<macro_data(const std::filesystem::path&)> read = read_macro;
};

// The worker's body: reads the macro file, parses the two field texts and replays the file
// `repeat` times. Never throws.
void playback(const playback_context& context, const std::string& repeat_text,
              const std::string& speed_text);

// Starts a detached worker running playback() and returns at once.
void start_playback(std::shared_ptr<const playback_context> context, std::string repeat_text,
                    std::string speed_text);

} // namespace keyloom
