// SPDX-License-Identifier: MIT
#pragma once

#include "input/key.hpp"

#include <cstdint>
#include <optional>

namespace keyloom {

// X keysyms are passed as plain 32-bit numbers so that this header pulls in no X11 header.

// The named key an X keysym stands for, if any. Both hands' variants map to their own names
// (Shift_L -> shift_l, Shift_R -> shift_r); ISO_Left_Tab counts as tab and the keypad's
// navigation keysyms (KP_Home, KP_Enter, ...) as their main-block names.
std::optional<named_key> named_key_for_keysym(std::uint32_t keysym);

// The keysym a synthesizer presses for a named key (shift_l -> Shift_L, alt_gr ->
// ISO_Level3_Shift, cmd_l -> Super_L, enter -> Return, media_next -> XF86AudioNext, ...).
std::uint32_t keysym_for_named_key(named_key k);

// Names a key from two keysyms of the same key: `base_keysym` at the key's base level (group
// applied, no modifiers) decides whether it is a named key; otherwise `looked_up_keysym` (with
// Shift, Caps Lock, AltGr and the group applied, Control, Alt and Super ignored) gives the
// character; a key with neither is key::code(looked_up_keysym), or of the base keysym when
// nothing was looked up (0).
key key_for_keysyms(std::uint32_t base_keysym, std::uint32_t looked_up_keysym);

} // namespace keyloom
