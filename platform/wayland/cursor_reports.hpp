// SPDX-License-Identifier: MIT
#pragma once

#include "platform/wayland/pointer_position.hpp"

#include <functional>
#include <memory>

namespace keyloom::wayland {

// A compositor's reports of where its pointer is, in whole pixels, once each time it moves and
// once at the start, over the session bus on a connection of this object's own (read on one
// thread at a time).
class cursor_reports {
public:
    virtual ~cursor_reports() = default;
    virtual int fd() const = 0;
    // Hands each report that has come to `reported`.
    virtual void read(const std::function<void(desktop_point)>& reported) = 0;
};

// KWin: a script of Keyloom's own that KWin runs (loaded over D-Bus, unloaded when this ends)
// calls Keyloom back. Nothing where there's no KWin on the bus or it wouldn't run the script.
std::unique_ptr<cursor_reports> start_kwin_cursor();

// GNOME Shell: Keyloom's extension (packaging/linux/gnome-shell/) signals each move. Nothing
// where the extension doesn't answer.
std::unique_ptr<cursor_reports> start_gnome_cursor();

} // namespace keyloom::wayland
