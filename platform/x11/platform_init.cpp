// SPDX-License-Identifier: MIT
#include "platform/x11/x11_platform.hpp"

#include "platform/x11/x_errors.hpp"

#include <X11/Xlib.h>

namespace keyloom::x11 {

// The listener, the synthesizer and the playback workers use Xlib from several threads.
void init_platform() {
    XInitThreads();
    install_x_error_handlers();
}

} // namespace keyloom::x11
