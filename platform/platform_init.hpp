// SPDX-License-Identifier: MIT
#pragma once

namespace keyloom {

// Process-wide set-up the platform needs before any window, listener or synthesizer exists.
void init_platform();

} // namespace keyloom
