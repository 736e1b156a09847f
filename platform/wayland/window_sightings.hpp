// SPDX-License-Identifier: MIT
#pragma once

#include "platform/wayland/desktop_area.hpp"
#include "platform/wayland/pointer_position.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keyloom::wayland {

// Where the pointer was whenever it moved or pressed over one of Keyloom's own windows: Qt
// hands the window the place within it, and the compositor tells where the window is. Times
// are the compositor's milliseconds (its stamp on the event).
struct window_sighting {
    std::uint64_t time_ms = 0;
    desktop_point at;
};

// Where a window of this process with that title is on the desktop, from the compositor.
using window_place = std::function<std::optional<desktop_rect>(const std::string& title)>;

// Starts watching the application's windows, on the GUI thread (the first call does; later
// ones change nothing). Any thread.
void watch_own_windows(window_place place);

// The sightings since the last call. Any thread.
std::vector<window_sighting> take_window_sightings();

} // namespace keyloom::wayland
