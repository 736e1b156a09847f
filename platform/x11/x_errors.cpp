// SPDX-License-Identifier: MIT
#include "platform/x11/x_errors.hpp"

#include "platform/x11/display_gone.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <utility>
#include <vector>

namespace keyloom {
namespace {

struct own_displays {
    std::mutex mutex;
    // Each connection of ours with the first error code not yet taken (0: none).
    std::vector<std::pair<Display*, int>> errors; // guarded by mutex
};

// Handlers may run on any thread until the very end of the process: never destroyed.
own_displays& displays() {
    static own_displays& instance = *new own_displays;
    return instance;
}

// The handler that was in place before ours, for connections that aren't ours.
std::atomic<XErrorHandler> previous_handler{nullptr};

int on_x_error(Display* display, XErrorEvent* event) {
    {
        own_displays& own = displays();
        const std::lock_guard lock(own.mutex);
        const auto it = std::find_if(own.errors.begin(), own.errors.end(),
                                     [&](const auto& e) { return e.first == display; });
        if (it != own.errors.end()) {
            if (it->second == 0)
                it->second = event->error_code;
            return 0;
        }
    }
    const XErrorHandler previous = previous_handler.load();
    return previous != nullptr ? previous(display, event) : 0;
}

// Xlib's own handler calls exit() on whichever thread noticed, which runs static destructors
// while the other threads still use Xlib and the window.
int on_x_io_error(Display*) {
    end_for_display_gone();
}

} // namespace

void install_x_error_handlers() {
    const XErrorHandler old = XSetErrorHandler(on_x_error);
    if (old != on_x_error)
        previous_handler.store(old);
    XSetIOErrorHandler(on_x_io_error);
    // A write to a server that has gone must reach the I/O error handler, not end the process
    // by a signal.
    std::signal(SIGPIPE, SIG_IGN);
}

own_display_ptr open_own_display() {
    install_x_error_handlers();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    own_displays& own = displays();
    const std::lock_guard lock(own.mutex);
    own.errors.emplace_back(display, 0);
    return own_display_ptr(display);
}

void own_display_closer::operator()(Display* display) const {
    // The errors of requests still on their way arrive while it is still ours.
    XSync(display, False);
    {
        own_displays& own = displays();
        const std::lock_guard lock(own.mutex);
        std::erase_if(own.errors, [&](const auto& e) { return e.first == display; });
    }
    XCloseDisplay(display);
}

int take_x_error(Display* display) {
    own_displays& own = displays();
    const std::lock_guard lock(own.mutex);
    for (auto& [d, code] : own.errors)
        if (d == display)
            return std::exchange(code, 0);
    return 0;
}

} // namespace keyloom
