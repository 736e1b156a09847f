// SPDX-License-Identifier: MIT
#pragma once

#include "input/key.hpp"

#include <cstdint>
#include <optional>

namespace keyloom::wayland {

// Keys by the kernel's key codes (linux/input-event-codes.h), which every Wayland compositor's
// keymap is written for (the keymap's keycode is the code + 8).

// The code a named key is pressed by; 0 for a name with no key of its own (eisu, which
// Japanese layouts put on Caps Lock: it is typed by its keysym, through the keymap).
std::uint16_t evdev_code_for(named_key k);

// The named key a code stands for, if any. Alt Gr and the right Alt are one key: its code is
// alt_r here (which of the two it is depends on the layout); the keypad's Enter is enter.
std::optional<named_key> named_key_for_code(std::uint16_t code);

// The keysym a named key without a code of its own is typed by (0 for the others).
std::uint32_t keysym_for_codeless(named_key k);

// The highest code Keyloom's own keyboard has (every key code below the mouse buttons).
inline constexpr std::uint16_t last_keyboard_code = 0xff;

} // namespace keyloom::wayland
