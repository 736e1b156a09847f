// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

namespace keyloom::win32 {

// The keyboard layout of the foreground window's thread (the calling thread's when no window is
// in the foreground): the layout a key typed now is read in.
HKL foreground_layout();

} // namespace keyloom::win32
