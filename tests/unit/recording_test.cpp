#include "macro/key_text.hpp"
#include "record/capture.hpp"
#include "record/commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace keyloom {
namespace {

namespace fs = std::filesystem;

// The file's text with LF line breaks; on Windows the file has CRLF (the writer's tests check
// the line breaks themselves).
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
#ifdef _WIN32
    std::erase(text, '\r');
#endif
    return text;
}

// A recording state wired to a log of status changes and list refreshes, saving into a
// folder of its own.
struct recorder : ::testing::Test {
    recording_state state;
    std::vector<std::string> statuses;
    int refreshes = 0;
    fs::path dir;
    fs::path macro;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("keyloom-rec-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        macro = dir / "macro.json";
        state.set_status = [this](const std::string& s) { statuses.push_back(s); };
    }
    void TearDown() override { fs::remove_all(dir); }

    void stop() {
        stop_record(state, macro, [this] { ++refreshes; });
    }
};

TEST_F(recorder, empty_recording_saves_empty_array_and_reports_saved) {
    start_record(state, 100.0);
    stop();
    EXPECT_EQ(read_file(macro), "[]");
    EXPECT_EQ(statuses, (std::vector<std::string>{"기록 중...", "저장 완료"}));
    EXPECT_EQ(refreshes, 1);
}

TEST_F(recorder, records_are_stamped_from_the_start_and_saved_in_order) {
    on_move(state, 99.0, std::int64_t{1}, std::int64_t{1}); // before any start: not recorded
    start_record(state, 1000.0);
    on_move(state, 1000.5, std::int64_t{640}, std::int64_t{360});
    on_click(state, 1001.0, std::int64_t{5}, std::int64_t{6}, {button_kind::left, 1}, true);
    on_scroll(state, 1001.25, std::int64_t{7}, std::int64_t{8}, std::int64_t{0}, std::int64_t{-1});
    on_press(state, 1001.5, key::character(U'a'));
    on_release(state, 1002.0, key::named(named_key::shift_l));
    stop();
    EXPECT_EQ(read_file(macro), R"([
  {
    "type": "move",
    "time": 0.5,
    "x": 640,
    "y": 360
  },
  {
    "type": "click",
    "time": 1.0,
    "x": 5,
    "y": 6,
    "button": "Button.left",
    "pressed": true
  },
  {
    "type": "scroll",
    "time": 1.25,
    "dx": 0,
    "dy": -1
  },
  {
    "type": "key_press",
    "time": 1.5,
    "key": "'a'"
  },
  {
    "type": "key_release",
    "time": 2.0,
    "key": "Key.shift_l"
  }
])");
}

TEST_F(recorder, second_start_drops_earlier_records_and_restarts_time) {
    start_record(state, 10.0);
    on_move(state, 11.0, std::int64_t{1}, std::int64_t{2});
    start_record(state, 20.0);
    on_move(state, 20.25, std::int64_t{3}, std::int64_t{4});
    stop();
    ASSERT_EQ(state.events.size(), 1u);
    EXPECT_EQ(state.events[0].time, 0.25);
    EXPECT_EQ(std::get<std::int64_t>(state.events[0].x), 3);
}

TEST_F(recorder, second_stop_writes_the_same_list_again) {
    start_record(state, 0.0);
    on_press(state, 1.0, key::character(U'x'));
    stop();
    const std::string first = read_file(macro);
    on_press(state, 2.0, key::character(U'y')); // recording is off: ignored
    fs::remove(macro);
    stop();
    EXPECT_EQ(read_file(macro), first);
    EXPECT_EQ(refreshes, 2);
}

TEST_F(recorder, stop_before_any_start_keeps_the_saved_macro) {
    std::ofstream(macro) << "[saved]";
    stop();
    EXPECT_EQ(read_file(macro), "[saved]");
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(refreshes, 0);
}

TEST_F(recorder, f12_press_stops_playback_and_is_not_recorded_but_its_release_is) {
    std::vector<std::string> order; // status and wake-up, in the order asked for
    state.set_status = [&](const std::string& text) { order.push_back(text); };
    state.wake_playback = [&] { order.push_back("wake " + std::to_string(state.stop_playback)); };
    const std::uint32_t before = state.stop_playback.load();
    on_press(state, 1.0, key::named(named_key::f12)); // not recording: a stop anyway
    EXPECT_EQ(state.stop_playback.load(), before + 1);

    start_record(state, 0.0);
    on_press(state, 1.0, key::named(named_key::f12));
    on_release(state, 1.1, key::named(named_key::f12));
    EXPECT_EQ(state.stop_playback.load(), before + 2); // each press is a stop of its own
    ASSERT_EQ(state.events.size(), 1u);
    EXPECT_EQ(state.events[0].type, event_type::key_release);
    EXPECT_EQ(key_text(state.events[0].k), "Key.f12");
    // The stop status comes before the wake-up, so a woken replay's own status comes last.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "재생 중지(F12)", "wake " + std::to_string(before + 1), "기록 중...",
                         "재생 중지(F12)", "wake " + std::to_string(before + 2)}));
    EXPECT_TRUE(state.recording.load()); // the hotkey doesn't end a recording
}

TEST_F(recorder, failed_save_keeps_status_list_and_events) {
    start_record(state, 0.0);
    on_move(state, 1.0, std::int64_t{1}, std::int64_t{1});
    EXPECT_ANY_THROW(
        stop_record(state, dir / "missing-folder" / "macro.json", [this] { ++refreshes; }));
    EXPECT_FALSE(state.recording.load());
    EXPECT_EQ(statuses.back(), "기록 중...");
    EXPECT_EQ(refreshes, 0);
    // The list is kept, so the next press can save it.
    stop();
    EXPECT_NE(read_file(macro).find("\"move\""), std::string::npos);
}

} // namespace
} // namespace keyloom
