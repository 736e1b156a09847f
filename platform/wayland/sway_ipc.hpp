// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace keyloom::wayland {

// sway's IPC (the socket in SWAYSOCK): one request on a connection of its own, the answer's
// JSON; nothing when sway isn't there or doesn't answer within a second. Any thread.
enum class sway_request : std::uint32_t { get_outputs = 3, get_tree = 4, get_inputs = 100 };

bool sway_available();
std::optional<std::string> ask_sway(sway_request request);

} // namespace keyloom::wayland
