// SPDX-License-Identifier: MIT
#pragma once

// Control ids of the main window's widgets, also used by the tests to find them.
namespace keyloom::win32::control_id {

inline constexpr int heading = 100;
inline constexpr int start_record = 101;
inline constexpr int stop_record = 102;
inline constexpr int play = 103;
inline constexpr int repeat_label = 104;
inline constexpr int repeat_field = 105;
inline constexpr int speed_label = 106;
inline constexpr int speed_field = 107;
inline constexpr int caption = 108;
inline constexpr int macro_list = 109;
inline constexpr int status = 110;

} // namespace keyloom::win32::control_id
