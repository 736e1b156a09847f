// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keyloom::wayland {

// sway's IPC (the socket in SWAYSOCK): one request on a connection of its own (run_command's
// payload the commands), the answer's JSON; nothing when sway isn't there or doesn't answer
// within a second. Any thread.
enum class sway_request : std::uint32_t {
    run_command = 0,
    get_outputs = 3,
    get_tree = 4,
    get_inputs = 100
};

bool sway_available();
std::optional<std::string> ask_sway(sway_request request, std::string_view payload = {});

} // namespace keyloom::wayland
