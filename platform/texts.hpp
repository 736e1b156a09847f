// SPDX-License-Identifier: MIT
#pragma once

#include "platform/status.hpp"

// The window's texts, shared by every platform's window; the logic reports values, these are
// the words the windows show for them.
namespace keyloom::texts {

// The window's title and its heading are separate constants that hold the same text, so either can
// change without touching the other.
inline constexpr const char* title = "Keyloom";
inline constexpr const char* heading = "Keyloom";
inline constexpr const char* start_record = "기록 시작";
inline constexpr const char* stop_record = "기록 중지";
inline constexpr const char* play = "재생";
inline constexpr const char* repeat = "반복";
inline constexpr const char* speed = "속도";
inline constexpr const char* saved_macros = "저장된 매크로";
// The field defaults are kept as text rather than numbers and are shown as they stand; whoever
// reads them back has to parse them.
inline constexpr const char* repeat_default = "1";
inline constexpr const char* speed_default = "1.0";
// This is a font family name used for the heading, not a text the user reads.
inline constexpr const char* heading_font = "맑은 고딕";

inline constexpr const char* status_idle = "대기 중";
inline constexpr const char* status_recording = "기록 중...";
inline constexpr const char* status_saved = "저장 완료";
inline constexpr const char* status_playing = "재생 중...";
// This is the text for status::stop_requested; the constant's name and the enumerator's name
// differ.
inline constexpr const char* status_stopped = "재생 중지(F12)";

inline constexpr const char* error_title = "오류";
inline constexpr const char* error_no_macro = "macro.json 없음";
inline constexpr const char* error_save_failed = "macro.json 저장 실패";
// All three access errors point the user to the README for the permission setup they lack.
inline constexpr const char* error_no_uinput =
    "재생할 수 없습니다: /dev/uinput 접근 권한이 필요합니다 (README 참고)";
inline constexpr const char* error_no_input_devices =
    "F12를 받을 수 없습니다: /dev/input 장치를 읽으려면 input 그룹이 필요합니다 (README 참고)";
inline constexpr const char* error_no_recording_access =
    "기록할 수 없습니다: /dev/input 장치를 읽으려면 input 그룹이 필요합니다 (README 참고)";

// The switch names every enumerator with no default, so compilers can warn when a status gains a
// value but no text. The return after the switch is reached only by a value outside the
// enumerators, such as static_cast<status>(9), which then shows as idle.
constexpr const char* status_text(status s) {
    switch (s) {
    case status::idle:
        return status_idle;
    case status::recording:
        return status_recording;
    case status::saved:
        return status_saved;
    case status::playing:
        return status_playing;
    case status::stop_requested:
        return status_stopped;
    }
    return status_idle;
}

// This works the same way as status_text: an out-of-range value falls through the switch and shows
// the no_macro text.
constexpr const char* error_text(error e) {
    switch (e) {
    case error::no_macro:
        return error_no_macro;
    case error::save_failed:
        return error_save_failed;
    case error::no_uinput:
        return error_no_uinput;
    case error::no_input_devices:
        return error_no_input_devices;
    case error::no_recording_access:
        return error_no_recording_access;
    }
    return error_no_macro;
}

} // namespace keyloom::texts
