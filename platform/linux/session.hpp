// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace keyloom {

// Which desktop the Linux program drives: an X server, or a Wayland compositor (whose own
// X server, where it runs one, reaches X programs only).
enum class desktop_kind : std::uint8_t { x11, wayland };

// The session is Wayland when WAYLAND_DISPLAY names a display or XDG_SESSION_TYPE says so; the
// two values as the environment has them (nullptr for unset).
desktop_kind choose_desktop(const char* wayland_display, const char* session_type);

// The choice for this process's environment, made once, on first use.
desktop_kind session_desktop();

} // namespace keyloom
