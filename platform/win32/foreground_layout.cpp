// SPDX-License-Identifier: MIT
#include "platform/win32/foreground_layout.hpp"

namespace keyloom::win32 {

HKL foreground_layout() {
    const HWND fg = GetForegroundWindow();
    return GetKeyboardLayout(fg ? GetWindowThreadProcessId(fg, nullptr) : 0);
}

} // namespace keyloom::win32
