// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <sys/types.h>

namespace keyloom::testing {

// An Xvfb of the test's own, on a display number the server picked as free; ended by PID.
class private_display {
public:
    explicit private_display(const std::string& screen = "1280x800x24");
    ~private_display();
    private_display(const private_display&) = delete;
    private_display& operator=(const private_display&) = delete;

    const std::string& name() const { return name_; } // ":N"

private:
    pid_t pid_ = -1;
    std::string name_;
};

} // namespace keyloom::testing
