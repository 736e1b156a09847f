// SPDX-License-Identifier: MIT
#include "platform/linux/session.hpp"

#include <cstdlib>
#include <string_view>

namespace keyloom {

desktop_kind choose_desktop(const char* wayland_display, const char* session_type) {
    if (wayland_display != nullptr && *wayland_display != '\0')
        return desktop_kind::wayland;
    if (session_type != nullptr && std::string_view(session_type) == "wayland")
        return desktop_kind::wayland;
    return desktop_kind::x11;
}

desktop_kind session_desktop() {
    // Qt's platform plugin is chosen from the same environment at start-up; a later change of
    // it must not send the input one way and the window the other.
    static const desktop_kind kind =
        choose_desktop(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
    return kind;
}

} // namespace keyloom
