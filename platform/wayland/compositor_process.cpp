// SPDX-License-Identifier: MIT
#include "platform/wayland/compositor_process.hpp"

#include <wayland-client.h>

#include <filesystem>
#include <sys/socket.h>
#include <system_error>

namespace keyloom::wayland {

// The lambda runs once, on the first call, and the static keeps its result for the rest of the
// process, a failure's 0 included. A compositor that restarts later is not looked up again.
pid_t compositor_process() {
    static const pid_t process = [] {
        wl_display* display = wl_display_connect(nullptr);
        if (display == nullptr)
            return pid_t{0};
        // SO_PEERCRED reports the credentials of whatever process created the other end of the
        // socket.
        ucred peer{};
        socklen_t size = sizeof peer;
        const int got =
            getsockopt(wl_display_get_fd(display), SOL_SOCKET, SO_PEERCRED, &peer, &size);
        // The connection only served to ask, so it is closed before the answer is returned.
        wl_display_disconnect(display);
        return got == 0 ? peer.pid : pid_t{0};
    }();
    return process;
}

namespace {

// Each entry of /proc/<pid>/fd is a symlink to a file the process has open. A pid of 0 or less, or
// a directory that can't be listed, gives unknown.
template <class F> holding any_open_file(pid_t process, F&& matches) {
    if (process <= 0)
        return holding::unknown;
    std::error_code error;
    std::filesystem::directory_iterator files("/proc/" + std::to_string(process) + "/fd", error);
    if (error)
        return holding::unknown;
    bool readable = false;
    for (const auto& file : files) {
        // An entry whose link can't be read, for example because the descriptor closed meanwhile,
        // is skipped instead of ending the search.
        const std::filesystem::path target = std::filesystem::read_symlink(file.path(), error);
        if (error)
            continue;
        readable = true;
        if (matches(target.string()))
            return holding::yes;
    }
    // If not one link could be read, the answer is unknown rather than no, because nothing was
    // actually seen.
    return readable ? holding::no : holding::unknown;
}

} // namespace

holding holds_open(pid_t process, const std::string& path) {
    return any_open_file(process, [&](const std::string& target) { return target == path; });
}

// Unknown is treated the same as no here.
bool holds_input_devices(pid_t process) {
    return any_open_file(process, [](const std::string& target) {
               return target.starts_with("/dev/input/event");
           }) == holding::yes;
}

} // namespace keyloom::wayland
