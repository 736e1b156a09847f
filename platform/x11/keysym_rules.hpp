// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace keyloom {

// Which keysyms a replay may type. A macro file is data from anywhere: its keys may type
// characters and press the keys a keyboard has, but never reach the actions the X server ties
// to some keysyms (ending the server, switching to a text console, breaking grabs, changing
// the video mode, turning on MouseKeys or the other AccessX controls). Keysyms are plain
// numbers, so that this header pulls in no X11 header.

// A keysym the server acts on itself: never typed, even where the layout has it.
bool is_server_action_keysym(std::uint32_t keysym);

// Whether a keysym the layout lacks may be put on a borrowed keycode: only one that types a
// character (a dead key included), or a named key's. Anything else would give a spare keycode a new
// meaning on the server, which is not what a recorded key press can have been.
bool may_borrow_keysym(std::uint32_t keysym);

} // namespace keyloom
