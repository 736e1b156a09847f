// SPDX-License-Identifier: MIT
#pragma once

#include "platform/main_window.hpp"

namespace keyloom {

// The list always shows the one macro file, whether or not it exists on disk.
void refresh_list(main_window& window);

} // namespace keyloom
