// SPDX-License-Identifier: MIT
#include "macro/macro_file.hpp"
#include "platform/clock.hpp"
#include "platform/input_listener.hpp"
#include "platform/input_synthesizer.hpp"
#include "platform/main_window.hpp"
#include "platform/platform_init.hpp"
#include "playback/playback.hpp"
#include "playback/replays.hpp"
#include "record/capture.hpp"
#include "record/commands.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

namespace keyloom {
namespace {

// The button commands' one boundary: a failing command (a recording the listener can't flush,
// a full disk) ends silently; it never ends the program.
template <class F> void run_command(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

// The list always shows the one macro file, whether or not it exists on disk.
void refresh_list(main_window& window) {
    window.set_list_rows({macro_file_name});
}

} // namespace

int macro_gui() {
    init_platform();

    // Playback workers are never joined and may outlive the event loop, so what they use lives
    // until the process ends.
    static recording_state state;
    // The folder the program was started from, by its path: a folder deleted and made again
    // there is where the next save goes.
    static const std::filesystem::path macro_path = std::filesystem::absolute(macro_file_name);

    std::shared_ptr<mouse_controller> mouse = make_mouse_controller();
    std::shared_ptr<keyboard_controller> keyboard = make_keyboard_controller();

    std::unique_ptr<input_listener> listener;
    std::unique_ptr<main_window> window;
    static replays program_replays;
    auto playback_ctx = std::make_shared<playback_context>(playback_context{
        *mouse, *keyboard, program_replays, [&window](error e) { window->show_error(e); },
        [] { return monotonic_now(); },
        [](double deadline, std::uint32_t seen) {
            return sleep_until(deadline, program_replays.stop_playback, seen);
        },
        macro_path});

    window_commands commands;
    commands.start_record = [&] {
        run_command([&] {
            // Input from before the press must not slip into the new recording.
            listener->flush();
            start_record(state, monotonic_now(), listener->recording_problem());
        });
    };
    commands.stop_record = [&](const button_press& pressed_by) {
        run_command([&] {
            // Everything up to the press belongs to the recording, however late the system
            // hands it over; the press itself is then cut off.
            listener->flush();
            stop_record(state, macro_path, pressed_by, [&] { refresh_list(*window); });
        });
    };
    commands.start_playback = [&] {
        run_command(
            [&] { start_playback(playback_ctx, window->repeat_text(), window->speed_text()); });
    };

    // A recording in progress is dropped. Workers still running are abandoned, but nothing they
    // pressed may stay held down on the desktop, and the keyboard must type as it did before.
    // The window keeps a copy of the commands: the flag is shared. GUI thread only.
    bool ended = false;
    commands.end_program = [&listener, &keyboard, &ended] {
        if (ended)
            return;
        ended = true;
        end_replays(program_replays);
        try {
            keyboard->restore();
        } catch (...) {
            // The program ends either way; the rest of the clean-up must still run.
        }
        listener.reset();
    };

    window = make_main_window(commands);
    state.set_status = [&window](status s) { window->set_status(s); };
    state.show_error = [&window](error e) { window->show_error(e); };
    program_replays.set_status = state.set_status;
    program_replays.wake = [] { wake_sleepers(program_replays.stop_playback); };
    state.request_stop = [] { request_stop(program_replays); };
    refresh_list(*window);

    listener_callbacks callbacks;
    callbacks.on_move = [](double when, number x, number y) { on_move(state, when, x, y); };
    callbacks.on_click = [](double when, number x, number y, mouse_button b, bool pressed) {
        on_click(state, when, x, y, b, pressed);
    };
    callbacks.on_scroll = [](double when, number x, number y, number dx, number dy) {
        on_scroll(state, when, x, y, dx, dy);
    };
    callbacks.on_press = [](double when, key k) { on_press(state, when, k); };
    callbacks.on_release = [](double when, key k) { on_release(state, when, k); };
    listener = start_input_listener(callbacks);
    // What the user has to set up before replays or F12 work; the window runs on meanwhile.
    for (error e : platform_problems())
        window->show_error(e);

    const int code = window->run();

    commands.end_program();
    std::fflush(nullptr);
    // Skip destructors: abandoned workers may still be using the synthesizers and the window.
    std::_Exit(code);
}

} // namespace keyloom

int main() {
    try {
        return keyloom::macro_gui();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keyloom: %s\n", e.what());
        return 1;
    }
}
