#pragma once

// The program's own texts, shared by every platform's window.
namespace keyloom::texts {

inline constexpr const char* title = "Keyloom";
inline constexpr const char* heading = "Keyloom";
inline constexpr const char* start_record = "기록 시작";
inline constexpr const char* stop_record = "기록 중지";
inline constexpr const char* play = "재생";
inline constexpr const char* repeat = "반복";
inline constexpr const char* speed = "속도";
inline constexpr const char* saved_macros = "저장된 매크로";
inline constexpr const char* repeat_default = "1";
inline constexpr const char* speed_default = "1.0";
inline constexpr const char* heading_font = "맑은 고딕";

inline constexpr const char* status_idle = "대기 중";
inline constexpr const char* status_recording = "기록 중...";
inline constexpr const char* status_saved = "저장 완료";
inline constexpr const char* status_playing = "재생 중...";
inline constexpr const char* status_stopped = "재생 중지(F12)";

inline constexpr const char* error_title = "오류";
inline constexpr const char* error_no_macro = "macro.json 없음";
inline constexpr const char* error_save_failed = "macro.json 저장 실패";

inline constexpr const char* macro_file = "macro.json";

} // namespace keyloom::texts
