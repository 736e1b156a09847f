// SPDX-License-Identifier: MIT
#pragma once

#include "platform/button_press.hpp"
#include "record/recording_state.hpp"

#include <filesystem>
#include <functional>
#include <optional>

namespace keyloom {

// "기록 시작": starts over with an empty list stamped from `now` (monotonic seconds).
void start_record(recording_state& state, double now);

// "기록 시작" with what the listener says of its input (input_listener::recording_problem()):
// with a problem, the error box shows it and nothing starts, so no recording is made that
// lacks part of the input; a recording already running goes on.
void start_record(recording_state& state, double now, std::optional<error> problem);

// "기록 중지": recording off, and a list that isn't saved yet saved to `macro_path`, the list
// refreshed, the status "저장 완료".
//
// `pressed_by` is the input that pressed the button. When it stops a running recording, the
// records from that input's press on are its own and not the user's: they are left out.
//
// Only a list that isn't in the file yet is written: the one of a recording that ran until
// now, or one whose save failed. Otherwise nothing happens, so neither an accidental press
// before any recording nor a replay that clicks the button can overwrite the saved macro.
//
// A failed save sets the status "대기 중" and shows the error box "macro.json 저장 실패"; the
// old file stays as it was and the list stays in memory for the next press.
void stop_record(recording_state& state, const std::filesystem::path& macro_path,
                 const button_press& pressed_by, const std::function<void()>& refresh_list);

} // namespace keyloom
