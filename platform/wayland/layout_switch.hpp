// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace keyloom::wayland {

// The layout of the keymap that the compositor types keyboard keys in, where it lets a client
// ask and change it: Wayland tells the layout only to the client with the keyboard focus, and
// a replay types into another. KWin answers over the session bus (org.kde.KeyboardLayouts),
// sway over its IPC; both switch every keyboard of the seat at once. Not thread-safe: its
// owner serialises every call.
class layout_switch {
public:
    virtual ~layout_switch() = default;
    // The layout keys are typed in now, by its index in the keymap.
    virtual std::optional<std::uint32_t> active() = 0;
    // Makes `layout` the one keys are typed in; false if the compositor refused.
    virtual bool activate(std::uint32_t layout) = 0;
};

// The session compositor's, or nothing where it lets no client ask.
std::unique_ptr<layout_switch> make_layout_switch();

} // namespace keyloom::wayland
