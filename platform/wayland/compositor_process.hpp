// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <sys/types.h>

namespace keyloom::wayland {

// The process at the other end of the compositor's socket (the compositor, unless a wrapper
// made the socket for it), found once; 0 when there is none to ask.
pid_t compositor_process();

// Whether the process has the file `path` open; nothing when its open files can't be read
// (another user's process).
enum class holding : unsigned char { yes, no, unknown };
holding holds_open(pid_t process, const std::string& path);

// Whether the process has any of the kernel's input devices open, which a compositor does.
bool holds_input_devices(pid_t process);

} // namespace keyloom::wayland
