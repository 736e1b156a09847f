// SPDX-License-Identifier: MIT
#include "platform/linux/session.hpp"

#include <gtest/gtest.h>

namespace keyloom {
namespace {

TEST(SessionChoice, WaylandWhenEitherValueSaysSo) {
    struct row {
        const char* wayland_display;
        const char* session_type;
        desktop_kind expected;
    };
    const row rows[] = {
        {nullptr, nullptr, desktop_kind::x11},
        {nullptr, "x11", desktop_kind::x11},
        {nullptr, "tty", desktop_kind::x11},
        {"", nullptr, desktop_kind::x11}, // set but empty names no display
        {"", "x11", desktop_kind::x11},
        {nullptr, "", desktop_kind::x11},
        {nullptr, "Wayland", desktop_kind::x11}, // the values are lower case
        {nullptr, "wayland-", desktop_kind::x11},
        {"wayland-0", nullptr, desktop_kind::wayland},
        {"wayland-1", "x11", desktop_kind::wayland}, // a compositor nested in an X session
        {nullptr, "wayland",
         desktop_kind::wayland}, // XWayland's DISPLAY beside it is no X11 session
        {"", "wayland", desktop_kind::wayland},
        {"/run/user/1000/wayland-0", "wayland", desktop_kind::wayland},
    };
    for (const row& r : rows)
        EXPECT_EQ(choose_desktop(r.wayland_display, r.session_type), r.expected)
            << "WAYLAND_DISPLAY=" << (r.wayland_display ? r.wayland_display : "(unset)")
            << " XDG_SESSION_TYPE=" << (r.session_type ? r.session_type : "(unset)");
}

} // namespace
} // namespace keyloom
