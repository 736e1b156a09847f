// SPDX-License-Identifier: MIT
#include "platform/platform_init.hpp"

#include <windows.h>

namespace keyloom {

// The manifest already declares per-monitor DPI awareness; this covers a program linked without
// it, so hook positions and injected positions stay the same physical pixels. When the manifest
// has set it, the call fails harmlessly.
void init_platform() {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

// Hooks and SendInput need no permission of their own.
std::vector<error> platform_problems() {
    return {};
}

} // namespace keyloom
