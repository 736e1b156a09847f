// SPDX-License-Identifier: MIT
#pragma once

#include <X11/Xlib.h>

#include <memory>

namespace keyloom {

// Xlib's error handlers belong to the process, not to a connection. Keyloom's own connections
// (the listener's and the synthesizer's) get these: a request the server refuses is noted for
// the connection that made it, so that operation fails and the program goes on; errors on any
// other connection (the toolkit's) go to the handler that was in place before. The X server
// going away ends the process with status 1 and one line on stderr, whichever thread notices.

// Puts both handlers in place. Done at start-up and again whenever a connection of ours opens:
// a toolkit that opened its own connection since may have put its own handlers in place.
void install_x_error_handlers();

// Closes a connection of ours; pending errors are read and dropped first.
struct own_display_closer {
    void operator()(Display* display) const;
};
using own_display_ptr = std::unique_ptr<Display, own_display_closer>;

// XOpenDisplay(nullptr) as a connection of ours; empty when the display can't be opened.
own_display_ptr open_own_display();

// The code of the first error the server sent on `display` since the last call, 0 if none.
// Asks the server nothing: only what has already been read counts.
int take_x_error(Display* display);

} // namespace keyloom
