// SPDX-License-Identifier: MIT
#pragma once

#include "platform/wayland/desktop_area.hpp"
#include "platform/wayland/pointer_acceleration.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace keyloom::wayland {

// What sway's IPC answers hold for following the pointer (JSON as sway sends it).

// get_outputs: the active outputs, in the layout's pixels.
std::vector<desktop_rect> outputs_from_reply(std::string_view json);

// get_inputs: the acceleration sway has libinput apply to the pointer named `identifier`
// ("vendor:product:name", as sway names inputs), or with none named, to the first pointer
// that has any; nothing when no such pointer is listed.
std::optional<accel_config> accel_from_reply(std::string_view json, std::string_view identifier);

// get_inputs: the layout the keyboard named `identifier` types in now (its index in the
// keymap), or where it isn't listed, the first keyboard's that tells one.
std::optional<std::uint32_t> active_layout_from_reply(std::string_view json,
                                                      std::string_view identifier);

// run_command: whether every command succeeded.
bool commands_succeeded(std::string_view json);

// get_tree: where the content of a window of the process is on the desktop, the one titled
// `title` where the process has several.
std::optional<desktop_rect> window_from_reply(std::string_view json, pid_t pid,
                                              std::string_view title);

// sway's name for an input: vendor and product in decimal, spaces in the name as "_".
std::string sway_input_identifier(int vendor, int product, std::string_view name);

} // namespace keyloom::wayland
