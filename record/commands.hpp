#pragma once

#include "record/recording_state.hpp"

#include <filesystem>
#include <functional>

namespace keyloom {

// "기록 시작": starts over with an empty list stamped from `now` (monotonic seconds).
void start_record(recording_state& state, double now);

// "기록 중지": recording off, the list saved to `macro_path`, the list refreshed, the status
// "저장 완료". A failed save throws and leaves the list, the status and the old file as they
// were. Before any recording has started there is nothing to save and nothing happens, so an
// accidental press can't wipe the saved macro.
void stop_record(recording_state& state, const std::filesystem::path& macro_path,
                 const std::function<void()>& refresh_list);

} // namespace keyloom
