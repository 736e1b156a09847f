// SPDX-License-Identifier: MIT
#pragma once

#include "input/key.hpp"

#include <cstdint>
#include <optional>

namespace keyloom::win32 {

// The shared named-key table in virtual-key codes. `vk` is what the low-level keyboard hook
// reports (left and right modifiers apart), `extended` tells whether the key's scan code has the
// E0 prefix, which SendInput needs to tell e.g. the arrows from the keypad.
struct vk_key {
    std::uint16_t vk = 0;
    bool extended = false;
};

vk_key vk_of(named_key k);

// Whether a virtual-key code is one that keyboards send (a file's "<N>" may type it): not a mouse
// button's, not the character packet's, none that Windows leaves undefined or reserved, none
// above 0xFE.
bool is_key_code(std::uint32_t vk);

// The named key of a hook report. Generic modifier codes (VK_SHIFT, VK_CONTROL, VK_MENU) are
// told apart by their scan code and extended flag.
std::optional<named_key> named_key_of_vk(std::uint32_t vk, std::uint32_t scan, bool extended);

} // namespace keyloom::win32
