// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace keyloom {

// What the status line can report. The logic says which; each window shows it in its words.
enum class status : std::uint8_t {
    idle,           // nothing plays
    recording,      // a recording runs
    saved,          // the recording is in macro.json
    playing,        // a replay runs
    stop_requested, // F12 was pressed
};

// What the error box can report.
enum class error : std::uint8_t {
    no_macro,    // macro.json can't be read for a replay
    save_failed, // the recording couldn't be saved
    // Found at start-up on Wayland, where input goes through the kernel's devices:
    no_uinput,        // /dev/uinput can't be opened, so replays can't inject anything
    no_input_devices, // no keyboard device can be read, so F12 can't be heard
    // Found when a recording is asked for:
    no_recording_access, // some input device can't be read, so a recording would miss its input
};

} // namespace keyloom
