// SPDX-License-Identifier: MIT
#pragma once

namespace keyloom {

// SIGTERM, SIGHUP, SIGINT and SIGQUIT end the event loop as closing the window does, so the
// program lets go of what replays hold and gives the keyboard back before it ends. The event
// loop returns 0 for a request to end (SIGTERM, SIGHUP) and 128 + the signal for the
// terminal's keys (130 for SIGINT, 131 for SIGQUIT). A signal that comes while the program is
// ending changes nothing. Call once the application object exists.
void end_event_loop_on_signals();

// From here on, exit() on any thread ends the process at once with its status: no static
// destructor runs while other threads still use what it destroys. Qt's report that its X
// connection broke (it then calls exit(1)) ends the process as the X11 adapter does when one
// of its own connections breaks, with the same one line on stderr, whichever comes first.
void end_at_once_from_here_on();

} // namespace keyloom
