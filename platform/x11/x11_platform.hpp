// SPDX-License-Identifier: MIT
#pragma once

#include "platform/input_listener.hpp"
#include "platform/input_synthesizer.hpp"

#include <memory>

// The X11 adapters' services, as platform/input_synthesizer.hpp, input_listener.hpp and
// platform_init.hpp describe them; the Linux program calls them on an X11 session.
namespace keyloom::x11 {

void init_platform();
std::unique_ptr<mouse_controller> make_mouse_controller();
std::unique_ptr<keyboard_controller> make_keyboard_controller();
std::unique_ptr<input_listener> start_input_listener(listener_callbacks callbacks);

} // namespace keyloom::x11
