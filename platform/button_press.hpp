// SPDX-License-Identifier: MIT
#pragma once

#include "input/key.hpp"

#include <cstdint>

namespace keyloom {

// The input that pressed a button of the main window. That input reaches the global listener
// like any other, so a command can tell its records from the user's.
struct button_press {
    enum class source : std::uint8_t {
        other,       // no input of its own: an accessibility action, a message from a program
        left_button, // the left mouse button, pressed and released on the button
        key,         // `k`, on the focused button
    };
    source by = source::other;
    key k;

    static button_press left_click() { return {source::left_button, {}}; }
    static button_press key_press(key pressed) { return {source::key, pressed}; }
};

} // namespace keyloom
