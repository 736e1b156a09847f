// SPDX-License-Identifier: MIT
#pragma once

#include "macro/key.hpp"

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

// The named key of a hook report. Generic modifier codes (VK_SHIFT, VK_CONTROL, VK_MENU) are
// told apart by their scan code and extended flag.
std::optional<named_key> named_key_of_vk(std::uint32_t vk, std::uint32_t scan, bool extended);

} // namespace keyloom::win32
