// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xkb_keymap;

namespace keyloom::wayland {

// How to type one keysym on the keyboard of an xkbcommon keymap (the compositor's), in kernel
// key codes. Nothing here needs a compositor: the keymap is plain data.
struct key_strokes {
    std::uint16_t code = 0;           // the key
    std::vector<std::uint16_t> press; // modifier keys pressed before it, released after it
    std::vector<std::uint16_t> lift;  // held keys released before it and pressed again after
};

// The cheapest way to type `keysym` in `layout`, with the keys `held` (codes) down and the
// modifiers `locked` (an xkbcommon mask: Caps Lock, Num Lock) locked: a key of the main block
// before one of the keypad (whose keys send other things to programs that put the keypad in
// application mode), then the fewest keys pressed or lifted, then the lower level, then the
// lower code. Keys that lock or latch are never pressed for a modifier. Each way is checked on
// an xkbcommon state of its own before it is chosen. Nothing when no key of the layout has the
// keysym.
std::optional<key_strokes> plan_keysym(xkb_keymap& keymap, std::uint32_t keysym,
                                       std::uint32_t layout, const std::vector<std::uint16_t>& held,
                                       std::uint32_t locked = 0);

// A keymap text in which key code i + 1 types keysyms[i] alone, on every level: what a
// virtual keyboard sends for characters the layout lacks. Its keycodes section is named
// virtual_keymap_name, so that the keymap is known again when the compositor hands it round.
std::string virtual_keymap_text(const std::vector<std::uint32_t>& keysyms);

inline constexpr const char* virtual_keymap_name = "keyloom-virtual";

// Whether a keymap text is one virtual_keymap_text() wrote.
bool is_virtual_keymap_text(const std::string& text);

} // namespace keyloom::wayland
