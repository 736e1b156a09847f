// SPDX-License-Identifier: MIT
// The platform services of the Linux program: each goes to the X11 or the Wayland adapters, as
// the session is.
#include "platform/input_listener.hpp"
#include "platform/input_synthesizer.hpp"
#include "platform/linux/session.hpp"
#include "platform/platform_init.hpp"
#include "platform/wayland/wayland_platform.hpp"
#include "platform/x11/x11_platform.hpp"

#include <utility>
#include <vector>

namespace keyloom {

namespace {

bool on_wayland() {
    return session_desktop() == desktop_kind::wayland;
}

} // namespace

void init_platform() {
    if (on_wayland())
        wayland::init_platform();
    else
        x11::init_platform();
}

std::vector<error> platform_problems() {
    return on_wayland() ? wayland::platform_problems() : std::vector<error>{};
}

std::unique_ptr<mouse_controller> make_mouse_controller() {
    return on_wayland() ? wayland::make_mouse_controller() : x11::make_mouse_controller();
}

std::unique_ptr<keyboard_controller> make_keyboard_controller() {
    return on_wayland() ? wayland::make_keyboard_controller() : x11::make_keyboard_controller();
}

std::unique_ptr<input_listener> start_input_listener(listener_callbacks callbacks) {
    return on_wayland() ? wayland::start_input_listener(std::move(callbacks))
                        : x11::start_input_listener(std::move(callbacks));
}

} // namespace keyloom
