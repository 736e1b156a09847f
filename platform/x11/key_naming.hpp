// SPDX-License-Identifier: MIT
#pragma once

#include "input/key.hpp"

#include <X11/XKBlib.h>

#include <array>
#include <cstdint>
#include <memory>

namespace keyloom {

struct keymap_deleter {
    void operator()(XkbDescPtr keymap) const;
};
using keymap_ptr = std::unique_ptr<XkbDescRec, keymap_deleter>;

// The first event number of the XKEYBOARD extension on `display`; throws std::runtime_error when
// the server has no such extension.
int xkb_event_base(Display* display);

// The server's current keyboard mapping (key types and keysyms of every keycode); throws
// std::runtime_error when the server has none to give.
keymap_ptr fetch_keymap(Display* display);

// Names the key `keycode` with the modifier and group `state` an input event carries (the
// state before the event): a named key by its base level, else the character it types with
// Shift, Caps Lock, AltGr and the group applied and Control, Alt and Super ignored, else its
// keysym as a code.
key name_key(XkbDescRec& keymap, unsigned keycode, unsigned state);

// A keycode's symbols as a client set them with the core protocol's ChangeKeyboardMapping:
// group 1 without and with Shift, then group 2 the same.
using core_keysyms = std::array<std::uint32_t, 4>;

// Names a key mapped that way by the core protocol's rules, with the same naming as
// name_key().
key name_core_key(const core_keysyms& keysyms, unsigned state);

} // namespace keyloom
