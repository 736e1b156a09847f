// SPDX-License-Identifier: MIT
#pragma once

#include "platform/button_press.hpp"
#include "platform/status.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keyloom {

struct window_commands {
    std::function<void()> start_record;
    // Told how "기록 중지" was pressed.
    std::function<void(const button_press&)> stop_record;
    std::function<void()> start_playback;
    // Lets go of everything running replays hold, gives the keyboard back as it was found and
    // stops the listener: what must happen before the program ends, however it ends. Called
    // by the window where the system ends the process without returning from the event loop
    // (a session ending); safe to call more than once.
    std::function<void()> end_program;
};

// The one main window. Only the GUI thread builds, reads or changes widgets; set_status and
// show_error may be called from any thread and are then posted to the GUI thread, applied in
// the order each thread asked for them.
class main_window {
public:
    virtual ~main_window() = default;
    virtual void set_status(status s) = 0;
    // The error box "오류" with the error's text; asked for before run(), it opens once the
    // window is up.
    virtual void show_error(error e) = 0;
    // GUI thread only.
    virtual void set_list_rows(const std::vector<std::string>& rows) = 0;
    virtual std::string repeat_text() const = 0;
    virtual std::string speed_text() const = 0;
    // Runs the event loop until the window is closed (0) or the program is asked to end by the
    // system (the exit status for that request).
    virtual int run() = 0;
};

// Builds the window with every widget of the layout, the fields set to their starting texts
// and the status line to the idle text. Must be called on the thread that will run the loop.
std::unique_ptr<main_window> make_main_window(window_commands commands);

} // namespace keyloom
