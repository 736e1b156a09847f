// SPDX-License-Identifier: MIT
#include "input/key_text.hpp"
#include "macro/macro_writer.hpp"
#include "record/capture.hpp"
#include "record/commands.hpp"
#include "tests/support/status_names.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace keyloom {
namespace {

namespace fs = std::filesystem;

// The file's text with LF line breaks; on Windows the file has CRLF (the writer's tests check
// the line breaks themselves).
std::string read_file(const fs::path& p) {
    // Binary mode keeps the bytes as written, so on Windows each CR of a CRLF stays in the text
    // until it is erased below.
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
    std::vector<status> statuses;
    std::vector<error> errors; // of each error box
    // Counts calls of the refresh callback that stop_record receives; it stays unchanged when a
    // stop writes nothing or the save fails.
    int refreshes = 0;
    testing::temp_folder dir;
    fs::path macro = dir / "macro.json";

    void SetUp() override {
        state.set_status = [this](status s) { statuses.push_back(s); };
        state.show_error = [this](error e) { errors.push_back(e); };
    }
    // The default pressed_by is an empty button_press, which cuts nothing from the list, as the
    // last test's cases show.
    void stop(const button_press& pressed_by = {}) {
        stop_record(state, macro, pressed_by, [this] { ++refreshes; });
    }
};

TEST_F(recorder, empty_recording_saves_empty_array_and_reports_saved) {
    // Even with no records, the stop writes the file as [] and calls the refresh once.
    start_record(state, 100.0);
    stop();
    EXPECT_EQ(read_file(macro), "[]");
    EXPECT_EQ(statuses, (std::vector<status>{status::recording, status::saved}));
    EXPECT_EQ(refreshes, 1);
}

TEST_F(recorder, records_are_stamped_from_the_start_and_saved_in_order) {
    // No start yet, so this move is dropped and the saved list begins with the move at 1000.5.
    on_move(state, 99.0, std::int64_t{1}, std::int64_t{1}); // before any start: not recorded
    start_record(state, 1000.0);
    // Times are stored relative to the start: 1000.5 - 1000.0 = 0.5, on to 2.0 for the release at
    // 1002.0.
    on_move(state, 1000.5, std::int64_t{640}, std::int64_t{360});
    on_click(state, 1001.0, std::int64_t{5}, std::int64_t{6}, {button_kind::left, 1}, true);
    on_scroll(state, 1001.25, std::int64_t{7}, std::int64_t{8}, std::int64_t{0}, std::int64_t{-1});
    on_press(state, 1001.5, key::character(U'a'));
    on_release(state, 1002.0, key::named(named_key::shift_l));
    stop();
    // Members come in the order type, time, then the record's own fields, indented by two spaces;
    // times keep a decimal point (1.0) while the integer coordinates and deltas don't.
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
    // A second start while recording clears the list and takes 20.0 as its new origin, so the move
    // at 20.25 is stored at 0.25.
    start_record(state, 20.0);
    on_move(state, 20.25, std::int64_t{3}, std::int64_t{4});
    stop();
    ASSERT_EQ(state.events.size(), 1u);
    EXPECT_EQ(state.events[0].time, 0.25);
    EXPECT_EQ(std::get<std::int64_t>(state.events[0].x), 3);
}

TEST_F(recorder, stop_with_nothing_unsaved_leaves_the_file_alone) {
    start_record(state, 0.0);
    on_press(state, 1.0, key::character(U'x'));
    stop();
    on_press(state, 2.0, key::character(U'y')); // recording is off: ignored
    // What the user put in the file since, or a replay that clicks the button: both stay.
    std::ofstream(macro) << "[the user's]";
    // Both later stops, with a left click and with none, find nothing unsaved: no write, no
    // refresh and no status change.
    stop(button_press::left_click());
    stop();
    EXPECT_EQ(read_file(macro), "[the user's]");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(statuses, (std::vector<status>{status::recording, status::saved}));

    // A new recording is unsaved again.
    start_record(state, 3.0);
    stop();
    EXPECT_EQ(read_file(macro), "[]");
    EXPECT_EQ(refreshes, 2);
}

TEST_F(recorder, stop_before_any_start_keeps_the_saved_macro) {
    std::ofstream(macro) << "[saved]";
    // No recording ever ran, so the stop sets no status, writes nothing and calls no refresh.
    stop();
    EXPECT_EQ(read_file(macro), "[saved]");
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(refreshes, 0);
}

TEST_F(recorder, f12_press_stops_playback_and_is_not_recorded_but_its_release_is) {
    int stops = 0;
    // Counts the playback stop requests; each F12 press calls it whether or not a recording runs.
    state.request_stop = [&] { ++stops; };
    on_press(state, 1.0, key::named(named_key::f12)); // not recording: a stop anyway
    EXPECT_EQ(stops, 1);

    start_record(state, 0.0);
    on_press(state, 1.0, key::named(named_key::f12));
    // Only the release is stored; the press before it went to request_stop alone.
    on_release(state, 1.1, key::named(named_key::f12));
    EXPECT_EQ(stops, 2); // each press is a stop of its own
    ASSERT_EQ(state.events.size(), 1u);
    EXPECT_EQ(state.events[0].type, event_type::key_release);
    EXPECT_EQ(key_text(state.events[0].k), "Key.f12");
    EXPECT_TRUE(state.recording.load()); // the hotkey doesn't end a recording
}

TEST_F(recorder, failed_save_shows_the_box_and_the_next_press_saves) {
    start_record(state, 0.0);
    on_move(state, 1.0, std::int64_t{1}, std::int64_t{1});
    on_click(state, 1.5, std::int64_t{1}, std::int64_t{1}, {button_kind::left, 1}, true);
    on_click(state, 1.6, std::int64_t{1}, std::int64_t{1}, {button_kind::left, 1}, false);
    // The folder doesn't exist, so the write fails: the status falls back to idle instead of
    // saved, the error box is shown once, the list isn't refreshed and recording is still turned
    // off.
    stop_record(state, dir / "missing-folder" / "macro.json", {}, [this] { ++refreshes; });
    EXPECT_FALSE(state.recording.load());
    EXPECT_EQ(statuses, (std::vector<status>{status::recording, status::idle}));
    EXPECT_EQ(errors, std::vector<error>{error::save_failed});
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(fs::exists(macro));

    // The list is kept, and a click on the button now is no part of it: the user's own click
    // at the end of the recording stays.
    stop(button_press::left_click());
    ASSERT_EQ(state.events.size(), 3u);
    const std::string saved = read_file(macro);
    EXPECT_NE(saved.find("\"move\""), std::string::npos);
    EXPECT_NE(saved.find("\"pressed\": false"), std::string::npos);
    EXPECT_EQ(statuses.back(), status::saved);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(errors.size(), 1u);
}

// The records of the input that pressed "기록 중지" are cut from its press on; everything
// before it stays.
TEST_F(recorder, the_press_that_stops_a_recording_is_left_out) {
    const mouse_button left{button_kind::left, 1};
    const mouse_button right{button_kind::right, 3};
    const key space = key::named(named_key::space);
    const key enter = key::named(named_key::enter);
    using step = std::function<void(recording_state&, double)>;
    // Each helper builds a step that calls one capture handler at the time the loop hands in;
    // clicks all land at 9, 9.
    const auto mv = [](int x) {
        return step(
            [x](recording_state& s, double t) { on_move(s, t, std::int64_t{x}, std::int64_t{x}); });
    };
    const auto btn = [](mouse_button b, bool down) {
        return step([b, down](recording_state& s, double t) {
            on_click(s, t, std::int64_t{9}, std::int64_t{9}, b, down);
        });
    };
    const auto k = [](key which, bool down) {
        return step([which, down](recording_state& s, double t) {
            down ? on_press(s, t, which) : on_release(s, t, which);
        });
    };
    struct case_ {
        const char* name;
        std::vector<step> steps;
        button_press pressed_by;
        std::size_t kept;
    };
    // kept is the number of events left after the cut. In the first case the cut starts at the
    // second left press, the fifth step, which leaves the first move, the press, the release and
    // the second move: 4.
    const std::vector<case_> cases = {
        {"left click: from its press on, the moves before it stay",
         {mv(1), btn(left, true), btn(left, false), mv(2), btn(left, true), mv(3),
          btn(left, false)},
         button_press::left_click(),
         4},
        {"left click: the right button's clicks are the user's",
         {btn(right, true), btn(right, false), mv(2), btn(left, true), btn(right, false),
          btn(left, false)},
         button_press::left_click(),
         3},
        {"something pressed after the last left press: that press isn't the button's",
         {mv(1), btn(left, true), btn(left, false), mv(2), k(enter, true), k(enter, false)},
         button_press::left_click(),
         6},
        {"space released on the button: the user's earlier space stays",
         {k(space, true), k(space, false), mv(4), k(space, true), k(space, false)},
         button_press::key_press(space),
         3},
        {"space held down: the hold begins at its first repeated press",
         {k(space, true), k(space, false), k(enter, true), k(space, true), k(space, true),
          k(space, true), k(enter, false), k(space, false)},
         button_press::key_press(space),
         3},
        {"enter clicks on its press: the release isn't in the list yet",
         {k(enter, true), k(enter, false), mv(5), k(enter, true)},
         button_press::key_press(enter),
         3},
        {"neither mouse nor key: nothing is cut",
         {mv(1), btn(left, true), btn(left, false), k(space, true), k(space, false)},
         button_press{},
         5},
        {"the press isn't in the list: nothing is cut",
         {mv(1), btn(right, true), btn(right, false), k(space, true), k(space, false)},
         button_press::left_click(),
         5},
        {"a key press isn't in the list: nothing is cut",
         {mv(1), btn(left, true), btn(left, false), k(space, false)},
         button_press::key_press(space),
         4},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a new recording at 0.0, which drops the previous case's records; its
        // steps land at 0.25, 0.5, 0.75 and so on.
        start_record(state, 0.0);
        double t = 0.0;
        for (const step& s : c.steps)
            s(state, t += 0.25);
        // A copy taken before the stop, cut to kept, is the expected list: the stop only removes a
        // tail, so what stays must match it record for record.
        std::vector<event_record> before = state.events;
        stop(c.pressed_by);
        ASSERT_EQ(state.events.size(), c.kept);
        before.resize(c.kept);
        // Formatting with "\n" matches read_file, which strips CR, so the same text is checked in
        // memory and in the saved file.
        EXPECT_EQ(format_macro(state.events, "\n"), format_macro(before, "\n"));
        EXPECT_EQ(read_file(macro), format_macro(before, "\n"));
    }
}

} // namespace
} // namespace keyloom
