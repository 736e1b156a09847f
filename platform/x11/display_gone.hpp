// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <unistd.h>

namespace keyloom {

// Ends the process because the X server has gone: one line on stderr and status 1, at once,
// whichever thread notices first (Qt's or one of Keyloom's own connections); a thread that
// comes second waits for that end. No X header here: Qt's side uses it too.
[[noreturn]] inline void end_for_display_gone() {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) {
        static constexpr char line[] = "keyloom: the X display is gone\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
        _exit(1);
    }
    for (;;)
        pause();
}

} // namespace keyloom
