// SPDX-License-Identifier: MIT
#include "platform/wayland/input_access.hpp"
#include "platform/wayland/wayland_platform.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace keyloom::wayland {

namespace {

std::mutex problems_mutex;
std::vector<error> problems; // under problems_mutex

} // namespace

void note_problem(error e, const char* line) {
    std::lock_guard lock(problems_mutex);
    if (std::find(problems.begin(), problems.end(), e) != problems.end())
        return;
    problems.push_back(e);
    std::string text = std::string(line) + "\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}

std::vector<error> noted_problems() {
    std::lock_guard lock(problems_mutex);
    return problems;
}

// The window is a native Wayland one: Qt on its own would take X11 where XWayland runs, unless
// the session type says Wayland. A choice the user made stays; without Qt's Wayland plugin it
// falls back to X11.
void init_platform() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen == nullptr || *chosen == '\0')
        setenv("QT_QPA_PLATFORM", "wayland;xcb", 1);
}

std::vector<error> platform_problems() {
    return noted_problems();
}

} // namespace keyloom::wayland
