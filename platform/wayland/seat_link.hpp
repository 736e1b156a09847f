// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct xkb_keymap;

namespace keyloom::wayland {

// Keyloom's own connection to the compositor, beside the window's: it follows the keymap the
// compositor gives its keyboards (the layout that characters are planned in), and drives the
// wlroots virtual keyboard for characters the layout lacks where the compositor offers one.
// Not thread-safe: its owner serialises every call.
class seat_link {
public:
    // Connects to the compositor of WAYLAND_DISPLAY; without one, there is no keymap and no
    // virtual keyboard, and every call does nothing.
    seat_link();
    ~seat_link();
    seat_link(const seat_link&) = delete;
    seat_link& operator=(const seat_link&) = delete;

    // The compositor's keymap as of what it has sent so far (read without waiting), or nullptr
    // while it has sent none. Waits up to `patience` seconds for the first one.
    xkb_keymap* keymap(double patience = 0);

    bool has_virtual_keyboard() const;

    // The connection's descriptor, to poll beside others: when it is readable, keymap() takes
    // in what came. -1 without a compositor.
    int fd() const;

    // Presses or releases the character `keysym` on the virtual keyboard, which types it
    // whatever the layout: false when the compositor offers no virtual keyboard.
    bool virtual_key(std::uint32_t keysym, bool pressed);

    // Returns once the compositor has handled everything sent before: what the kernel's devices
    // delivered to it before the call included, since it reads both in the order they came.
    void sync();

    // What the connection holds; named here for the protocol's C callbacks.
    struct parts;

private:
    std::unique_ptr<parts> p_;
};

} // namespace keyloom::wayland
