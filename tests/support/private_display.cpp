// SPDX-License-Identifier: MIT
#include "tests/support/private_display.hpp"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace keyloom::testing {

// The child keeps only the pipe's write end and passes its number to Xvfb's -displayfd. If exec
// fails, the child exits with _exit(127) and so runs none of the parent's exit handlers.
private_display::private_display(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its copy of the write end, so the read loop sees end of file if Xvfb dies
    // without writing.
    close(fds[1]);
    // Xvfb writes the display number it chose once it accepts connections.
    std::string number;
    char c;
    // Reads one byte at a time up to the newline that ends the display number.
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // No number means Xvfb did not start. The child is killed and reaped so that no zombie is left
    // behind.
    if (number.empty()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
}

// pid_ stays -1 unless fork succeeded, so only a real child is signalled and waited for.
private_display::~private_display() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

} // namespace keyloom::testing
