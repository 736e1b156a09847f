// SPDX-License-Identifier: MIT
#pragma once

#include "platform/input_listener.hpp"
#include "platform/input_synthesizer.hpp"
#include "platform/status.hpp"

#include <memory>
#include <vector>

// The Wayland adapters' services, as platform/input_synthesizer.hpp, input_listener.hpp and
// platform_init.hpp describe them; the Linux program calls them on a Wayland session. Input
// goes through the kernel's devices, which the compositor reads as it reads hardware: replays
// through virtual devices made with /dev/uinput, F12 from the keyboards' /dev/input nodes.
namespace keyloom::wayland {

void init_platform();
std::vector<error> platform_problems();
std::unique_ptr<mouse_controller> make_mouse_controller();
std::unique_ptr<keyboard_controller> make_keyboard_controller();
std::unique_ptr<input_listener> start_input_listener(listener_callbacks callbacks);

} // namespace keyloom::wayland
