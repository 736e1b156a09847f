// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>

namespace keyloom::wayland {

// The desktop in the pixels that positions are given in: the union of the screens.
struct desktop_rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const desktop_rect&, const desktop_rect&) = default;
};

// The desktop as Qt last saw its screens, followed on the GUI thread from the moment the
// application runs its event loop; nothing before that. Any thread.
std::optional<desktop_rect> desktop_area();

// Calls `changed` on the GUI thread with the desktop each time Qt has read the screens (the
// first time included), for as long as the program runs. Any thread.
void when_desktop_read(std::function<void(const desktop_rect&)> changed);

} // namespace keyloom::wayland
