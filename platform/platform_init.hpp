// SPDX-License-Identifier: MIT
#pragma once

#include "platform/status.hpp"

#include <vector>

namespace keyloom {

// Process-wide set-up the platform needs before any window, listener or synthesizer exists.
void init_platform();

// What the platform found missing for injecting or listening (access to input devices), once
// the synthesizers and the listener exist: each is for the error box, and the program runs on
// without what it lacks.
std::vector<error> platform_problems();

} // namespace keyloom
