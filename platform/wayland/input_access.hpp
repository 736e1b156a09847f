// SPDX-License-Identifier: MIT
#pragma once

#include "platform/status.hpp"

#include <vector>

namespace keyloom::wayland {

// What the adapters found they can't reach, for platform_problems(); each is also said once on
// standard error, in words a terminal user can act on. Any thread.
void note_problem(error e, const char* line);
std::vector<error> noted_problems();

} // namespace keyloom::wayland
