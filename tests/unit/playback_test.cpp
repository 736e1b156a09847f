// SPDX-License-Identifier: MIT
#include "playback/playback.hpp"

#include "macro/macro_reader.hpp"
#include "playback/replays.hpp"
#include "tests/fakes/fake_synthesizer.hpp"
#include "tests/support/status_names.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace keyloom {
namespace {

namespace fs = std::filesystem;
using lines = std::vector<std::string>;

const std::string playing = "status playing";
const std::string idle = "status idle";

// A worker with fake synthesizers and a sleep that only writes down its wait, all into one log.
// The macro file is read from memory; the worker's own read of a real path is tested once.
class worker : public ::testing::Test {
protected:
    void write_file(const std::string& text) {
        file_ = text;
        records_.reset();
    }
    void feed(macro_data records) { records_ = std::move(records); }

    // Runs one worker on the thread of the test and returns what it did. The clock is the
    // test's own: a wait moves it to its deadline and `oversleep_` beyond, an injection by
    // `injection_cost_`.
    lines play(const std::string& repeat, const std::string& speed) {
        return play_noting(repeat, speed, stop_.load());
    }

    // The same, for a worker that noted the stop generation `seen` when 재생 was pressed.
    lines play_noting(const std::string& repeat, const std::string& speed, std::uint32_t seen) {
        replays_.set_status = [this](status s) { log_.add("status " + testing::name_of(s)); };
        fakes::fake_mouse fake(log_);
        costly_mouse mouse(fake, *this);
        fakes::fake_keyboard keyboard(log_, refused_);
        playback_context context{
            mouse,
            keyboard,
            replays_,
            [this](error e) { log_.add("error " + testing::name_of(e)); },
            [this] { return now_; },
            [this](double deadline, std::uint32_t noted) {
                if (deadline <= now_)
                    return stop_.load() == noted; // nothing to wait for
                fakes::log_sleep(log_, deadline - now_);
                if (on_sleep_)
                    on_sleep_(++sleeps_);
                if (stop_.load() != noted)
                    return false; // F12 during the wait ends it there
                now_ = deadline + oversleep_;
                return true;
            },
            macro_path_,
        };
        context.key_gap = key_gap_;
        if (macro_path_.empty())
            context.read = [this](const fs::path&) {
                if (records_)
                    return *records_;
                if (!file_)
                    throw unreadable_macro_file("no file");
                return parse_macro(*file_);
            };
        playback(context, repeat, speed, seen);
        return log_.snapshot();
    }

    // Pointer moves that take time, as real injections do.
    struct costly_mouse final : mouse_controller {
        costly_mouse(mouse_controller& inner, worker& test) : inner(inner), test(test) {}
        void set_position(number x, number y) override {
            inner.set_position(x, y);
            test.now_ += test.injection_cost_;
        }
        void press(mouse_button b) override { inner.press(b); }
        void release(mouse_button b) override { inner.release(b); }
        void scroll(number dx, number dy) override {
            inner.scroll(dx, dy);
            if (test.on_scroll_)
                test.on_scroll_(++test.scrolls_);
        }
        mouse_controller& inner;
        worker& test;
    };

    // F12 from the test: the next stop generation.
    void press_f12() { stop_.fetch_add(1); }

    std::optional<std::string> file_; // none: there is no macro file
    std::optional<macro_data> records_;
    fs::path macro_path_; // when set, the worker reads this real file instead
    fakes::call_log log_;
    replays replays_;
    std::atomic<std::uint32_t>& stop_ = replays_.stop_playback;
    std::set<char32_t> refused_;
    std::function<void(int)> on_sleep_; // called during the n-th wait, counting from 1
    int sleeps_ = 0;
    std::function<void(int)> on_scroll_; // called after the n-th scroll call, counting from 1
    int scrolls_ = 0;
    double now_ = 100.0;
    double injection_cost_ = 0.0;
    double oversleep_ = 0.0; // how late each wait wakes
    // The key events' least gap, tested on its own; the other tests are about what is
    // injected and in which order.
    double key_gap_ = 0.0;
};

const std::string two_moves = R"([
  {"type": "move", "time": 1.0, "x": 10, "y": 20},
  {"type": "move", "time": 2.0, "x": 30, "y": 40}
])";

struct replay_case {
    const char* name;
    std::string file;
    const char* repeat;
    const char* speed;
    lines expected; // between "재생 중..." and "대기 중"
};

TEST_F(worker, replays_with_the_recorded_gaps) {
    const std::string backward = R"([
      {"type": "move", "time": 1.0, "x": 1, "y": 1},
      {"type": "move", "time": 0.5, "x": 2, "y": 2},
      {"type": "move", "time": 2.0, "x": 3, "y": 3}
    ])";
    const replay_case cases[] = {
        {"speed 1, three repetitions",
         two_moves,
         "3",
         "1.0",
         {"sleep 1.0", "move 10 20", "sleep 1.0", "move 30 40", "sleep 1.0", "move 10 20",
          "sleep 1.0", "move 30 40", "sleep 1.0", "move 10 20", "sleep 1.0", "move 30 40"}},
        {"speed 2 halves every wait",
         two_moves,
         "1",
         "2.0",
         {"sleep 0.5", "move 10 20", "sleep 0.5", "move 30 40"}},
        {"speed 0.5 doubles every wait",
         two_moves,
         "1",
         "0.5",
         {"sleep 2.0", "move 10 20", "sleep 2.0", "move 30 40"}},
        {"full-width digits and white space in both fields",
         two_moves,
         "\u3000\uFF12 ",
         "\t\uFF12.\uFF10",
         {"sleep 0.5", "move 10 20", "sleep 0.5", "move 30 40", "sleep 0.5", "move 10 20",
          "sleep 0.5", "move 30 40"}},
        {"a negative speed doesn't wait for forward gaps",
         two_moves,
         "2",
         "-1",
         {"move 10 20", "move 30 40", "move 10 20", "move 30 40"}},
        {"infinite speed doesn't wait at all", two_moves, "1", "inf", {"move 10 20", "move 30 40"}},
        {"a backward time is injected at once and the next gap starts from it",
         backward,
         "1",
         "1",
         {"sleep 1.0", "move 1 1", "move 2 2", "sleep 1.5", "move 3 3"}},
        {"a negative speed waits for backward gaps only",
         backward,
         "1",
         "-1",
         {"move 1 1", "sleep 0.5", "move 2 2", "move 3 3"}},
        {"records at the same time don't wait",
         R"([{"type": "move", "time": 0, "x": 1, "y": 1},
             {"type": "move", "time": 0, "x": 2, "y": 2}])",
         "1",
         "1",
         {"move 1 1", "move 2 2"}},
        {"repeat 0", two_moves, "0", "1", {}},
        {"negative repeat", two_moves, "-5", "1", {}},
        {"empty file", "[]", "3", "1", {}},
        {"empty file with a repeat count beyond 64 bits ends",
         "[]",
         "99999999999999999999999",
         "1",
         {}},
        {"speed 0 injects nothing and doesn't hang", two_moves, "1", "0", {}},
        {"speed -0.0 likewise", two_moves, "1", "-0.0", {}},
        {"speed 0 with a record at time 0",
         R"([{"type": "move", "time": 0, "x": 1, "y": 1}])",
         "1",
         "0",
         {}},
        {"speed 0 with an empty file ends normally", "[]", "1", "0", {}},
        {"unknown types inject nothing but their wait is slept",
         R"([{"type": "hover", "time": 1.0, "x": 5, "y": 5},
             {"type": 7, "time": 1.5},
             {"type": "move", "time": 3.0, "x": 1, "y": 2}])",
         "1",
         "1",
         {"sleep 1.0", "sleep 0.5", "sleep 1.5", "move 1 2"}},
        {"each record type",
         R"([{"type": "click", "time": 0, "x": 5, "y": 6, "button": "Button.left",
              "pressed": true},
             {"type": "click", "time": 0, "x": 7, "y": 8, "button": "Button.left",
              "pressed": false},
             {"type": "click", "time": 0, "x": 1, "y": 1, "button": "Button.middle",
              "pressed": 1},
             {"type": "click", "time": 0, "x": 1, "y": 1, "button": "Button.button9",
              "pressed": ""},
             {"type": "click", "time": 0, "x": 2, "y": 2, "button": "Button.right",
              "pressed": "no"},
             {"type": "click", "time": 0, "x": 2, "y": 2, "button": "Button.right",
              "pressed": null},
             {"type": "scroll", "time": 0, "dx": 0, "dy": -1},
             {"type": "scroll", "time": 0, "dx": 1.5, "dy": 0.25},
             {"type": "key_press", "time": 0, "key": "Key.f12"},
             {"type": "key_release", "time": 0, "key": "Key.f12"},
             {"type": "key_press", "time": 0, "key": "'a'"},
             {"type": "key_release", "time": 0, "key": "a"}])",
         "1",
         "1",
         {"move 5 6",          "press left",          "move 7 8",      "release left",
          "move 1 1",          "press middle",        "move 1 1",      "release button9",
          "move 2 2",          "press right",         "move 2 2",      "release right",
          "scroll 0 -1",       "scroll 0 0.25",       "scroll 1.0 0",  "scroll 0.5 0",
          "key_press Key.f12", "key_release Key.f12", "key_press 'a'", "key_release 'a'",
          "release middle"}},
        {"member order, extra and duplicate members",
         R"([{"y": 2, "extra": {}, "x": 1, "time": 0.5, "type": "move", "x": 7.5}])",
         "1",
         "1",
         {"sleep 0.5", "move 7.5 2"}},
        {"key records that can't be replayed are skipped, their waits kept",
         R"([{"type": "key_press", "time": 1.0},
             {"type": "key_press", "time": 2.0, "key": 65},
             {"type": "key_press", "time": 3.0, "key": "Key.no_such_key"},
             {"type": "key_press", "time": 4.0, "key": "'\u00f6'"},
             {"type": "key_release", "time": 5.0, "key": "\u00f6"},
             {"type": "key_press", "time": 6.0, "key": "b"},
             {"type": "key_release", "time": 6.0, "key": "b"}])",
         "1",
         "1",
         {"sleep 1.0", "sleep 1.0", "sleep 1.0", "sleep 1.0", "sleep 1.0", "sleep 1.0",
          "key_press 'b'", "key_release 'b'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.lines.clear();
        refused_ = {U'\u00F6'};
        write_file(c.file);
        lines expected{playing};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back(idle);
        EXPECT_EQ(play(c.repeat, c.speed), expected);
    }
}

TEST_F(worker, fields_that_dont_parse_do_nothing_at_all) {
    write_file(two_moves);
    const std::pair<const char*, const char*> fields[] = {
        {"1.5", "1.0"}, {"", "1.0"},  {"abc", "1.0"}, {"1", ""},
        {"1", "fast"},  {"1", "nan"}, {"2", "1,5"},   {"1e2", "1"},
    };
    stop_ = 7;
    for (const auto& [repeat, speed] : fields) {
        SCOPED_TRACE(std::string(repeat) + " / " + speed);
        EXPECT_EQ(play(repeat, speed), lines{});
        EXPECT_EQ(stop_, 7u); // a worker never changes the stop generation
    }
}

TEST_F(worker, an_unreadable_file_shows_the_error_and_nothing_else) {
    const std::string error = "error no_macro";
    EXPECT_EQ(play("1", "1.0"), lines{error}); // no file at all
    log_.lines.clear();
    EXPECT_EQ(play("bad", ""), lines{error}); // the file is read before the fields
    log_.lines.clear();
    write_file("\xEF\xBB\xBF" + two_moves);
    EXPECT_EQ(play("1", "1.0"), lines{error});
    log_.lines.clear();
    write_file("[{\"type\": \"move\",");
    EXPECT_EQ(play("1", "1.0"), lines{error});
}

// When F12 comes decides what a replay of two moves, three times over, still injects.
TEST_F(worker, f12_stops_every_replay_that_exists_at_once_and_none_started_later) {
    struct stop_case {
        const char* name;
        int stops_before_press;  // F12 presses before 재생, which the replay must not see
        bool stop_while_reading; // F12 after the press, before the worker has read its file
        int stop_in_wait;        // F12 during this wait (counting from 1); 0 for none
        lines expected;          // between "재생 중..." and "대기 중"
    };
    const lines full{"sleep 1.0", "move 10 20", "sleep 1.0", "move 30 40",
                     "sleep 1.0", "move 10 20", "sleep 1.0", "move 30 40",
                     "sleep 1.0", "move 10 20", "sleep 1.0", "move 30 40"};
    const stop_case cases[] = {
        {"no stop", 0, false, 0, full},
        {"stops before the press don't count", 2, false, 0, full},
        {"a stop while the file is read ends the replay before anything plays", 0, true, 0, {}},
        {"a stop in the first wait ends it at once: the record after it never comes",
         0,
         false,
         1,
         {"sleep 1.0"}},
        {"a stop in the last wait of a repetition ends the whole replay",
         1,
         false,
         2,
         {"sleep 1.0", "move 10 20", "sleep 1.0"}},
    };
    write_file(two_moves);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.lines.clear();
        sleeps_ = 0;
        for (int i = 0; i < c.stops_before_press; ++i)
            press_f12();
        const std::uint32_t seen = stop_.load(); // noted at the press of 재생
        if (c.stop_while_reading)
            press_f12();
        on_sleep_ = [&](int n) {
            if (n == c.stop_in_wait)
                press_f12();
        };
        lines expected{playing};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back(idle);
        EXPECT_EQ(play_noting("3", "1", seen), expected);
    }
}

TEST_F(worker, a_scroll_record_goes_in_single_clicks_held_within_the_cap_and_stops_between_them) {
    struct wheel_case {
        const char* name;
        const char* scroll; // the record's "dx" and "dy" members
        int stop_after;     // F12 after this many scroll calls; 0 for none
        std::size_t calls;  // scroll calls made
        std::string first, last;
    };
    const wheel_case cases[] = {
        {"whole clicks one by one", R"("dx": 0, "dy": -3)", 0, 3, "scroll 0 -1", "scroll 0 -1"},
        {"vertical first, then horizontal, fractions last", R"("dx": -1.5, "dy": 2.25)", 0, 5,
         "scroll 0 1.0", "scroll -0.5 0"},
        {"an integer beyond the cap", R"("dx": 0, "dy": 20000)", 0, 10000, "scroll 0 1",
         "scroll 0 1"},
        {"a double far beyond the cap", R"("dx": 0, "dy": 1e308)", 0, 10000, "scroll 0 1.0",
         "scroll 0 1.0"},
        {"F12 inside the record ends it at the next click", R"("dx": 1e308, "dy": 1e308)", 50, 50,
         "scroll 0 1.0", "scroll 0 1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.lines.clear();
        scrolls_ = 0;
        on_scroll_ = [&](int n) {
            if (n == c.stop_after)
                press_f12();
        };
        write_file(std::string(R"([{"type": "scroll", "time": 0, )") + c.scroll +
                   R"(}, {"type": "move", "time": 0, "x": 1, "y": 2}])");
        const lines done = play("1", "1");
        ASSERT_EQ(done.size(), c.calls + (c.stop_after ? 2 : 3));
        EXPECT_EQ(done[1], c.first);
        EXPECT_EQ(done[c.calls], c.last);
        EXPECT_EQ(done.back(), idle);
    }
}

TEST_F(worker, key_events_keep_the_least_gap_at_any_speed_and_pointer_events_dont) {
    key_gap_ = min_key_gap;
    const std::string file = R"([
      {"type": "key_press", "time": 1.0, "key": "'a'"},
      {"type": "move", "time": 1.0, "x": 1, "y": 2},
      {"type": "key_release", "time": 1.0, "key": "'a'"},
      {"type": "key_press", "time": 1.5, "key": "'b'"},
      {"type": "key_release", "time": 1.5015, "key": "'b'"}
    ])";
    write_file(file);
    const lines fast = play("1", "inf");
    // At "inf": the move goes at once, each key waits out the least gap after the one before.
    ASSERT_EQ(fast.size(), 10u) << ::testing::PrintToString(fast);
    const lines order = {fast[1], fast[2], fast[4], fast[6], fast[8]};
    EXPECT_EQ(order, (lines{"key_press 'a'", "move 1 2", "key_release 'a'", "key_press 'b'",
                            "key_release 'b'"}));
    for (std::size_t i : {3u, 5u, 7u}) {
        ASSERT_EQ(fast[i].rfind("sleep ", 0), 0u) << fast[i];
        EXPECT_NEAR(std::stod(fast[i].substr(6)), min_key_gap, 1e-9);
    }
    // At speed 1 gaps longer than the least one are the recorded ones; a shorter one (1.5 ms
    // between b's press and release) is stretched to it.
    log_.lines.clear();
    const lines slow = play("1", "1");
    ASSERT_EQ(slow.size(), 12u) << ::testing::PrintToString(slow);
    EXPECT_EQ(slow[1], "sleep 1.0");
    EXPECT_NEAR(std::stod(slow[6].substr(6)), 0.495, 1e-9);
    EXPECT_EQ(slow[7], "key_press 'b'");
    EXPECT_NEAR(std::stod(slow[8].substr(6)) + std::stod(slow[9].substr(6)), min_key_gap, 1e-9);
    EXPECT_EQ(slow[10], "key_release 'b'");
}

TEST_F(worker, time_spent_injecting_or_waking_late_doesnt_stretch_the_replay) {
    // Each move takes a quarter of a second to inject; the recorded second between two moves
    // still passes between their starts, and the first wait of a repetition counts from the
    // last record of the one before.
    write_file(two_moves);
    injection_cost_ = 0.25;
    EXPECT_EQ(play("2", "1"),
              (lines{playing, "sleep 1.0", "move 10 20", "sleep 0.75", "move 30 40", "sleep 0.75",
                     "move 10 20", "sleep 0.75", "move 30 40", idle}));
    // An injection that takes longer than the gap delays the next record without a wait, and
    // the lost time is not made up afterwards.
    log_.lines.clear();
    injection_cost_ = 1.5;
    EXPECT_EQ(play("1", "1"), (lines{playing, "sleep 1.0", "move 10 20", "move 30 40", idle}));
    // Waking 2 ms late is made up by the next wait, so the last record comes where it was
    // recorded, but for the lateness of that last wait.
    log_.lines.clear();
    injection_cost_ = 0.0;
    oversleep_ = 1.0 / 512; // 2 ms, and a number of few binary digits
    const double start = now_;
    EXPECT_EQ(play("2", "1"),
              (lines{playing, "sleep 1.0", "move 10 20", "sleep 0.998046875", "move 30 40",
                     "sleep 0.998046875", "move 10 20", "sleep 0.998046875", "move 30 40", idle}));
    EXPECT_EQ(now_ - start, 4.0 + oversleep_);
}

TEST_F(worker, a_wrong_shaped_record_ends_the_worker_after_the_ones_before) {
    const std::string first = R"({"type": "move", "time": 0, "x": 1, "y": 1})";
    const std::pair<const char*, std::string> wrong[] = {
        {"top level isn't a list", ""},
        {"element isn't an object", "5"},
        {"no time", R"({"type": "move", "x": 1, "y": 1})"},
        {"time isn't a number", R"({"type": "move", "time": "1", "x": 1, "y": 1})"},
        {"move without y", R"({"type": "move", "time": 0, "x": 1})"},
        {"move with a text x", R"({"type": "move", "time": 0, "x": "1", "y": 1})"},
        {"click without pressed",
         R"({"type": "click", "time": 0, "x": 1, "y": 1, "button": "Button.left"})"},
        {"click with a button that isn't text",
         R"({"type": "click", "time": 0, "x": 1, "y": 1, "button": 1, "pressed": true})"},
        {"scroll without dx", R"({"type": "scroll", "time": 0, "dy": 1})"},
        {"no type", R"({"time": 0})"},
    };
    for (const auto& [name, record] : wrong) {
        SCOPED_TRACE(name);
        log_.lines.clear();
        if (record.empty()) {
            write_file("{\"type\": \"move\", \"time\": 0, \"x\": 1, \"y\": 1}");
            EXPECT_EQ(play("2", "1"), (lines{playing, idle}));
        } else {
            write_file("[" + first + ", " + record + ", " + first + "]");
            EXPECT_EQ(play("2", "1"), (lines{playing, "move 1 1", idle}));
        }
    }
}

TEST_F(worker, replays_records_handed_over_without_a_file) {
    macro_builder b;
    add_move(b, 0.5, std::int64_t{1}, 2.5);
    add_click(b, 0.5, std::int64_t{3}, std::int64_t{4}, "Button.left", true);
    add_click(b, 0.5, std::int64_t{3}, std::int64_t{4}, "Button.left", false);
    add_key(b, record_kind::key_press, 1.0, "Key.no_such_key"); // skipped, its wait kept
    add_key(b, record_kind::key_press, 1.5, std::nullopt);      // likewise
    add_ignored(b, 2.0);                                        // likewise
    add_key(b, record_kind::key_press, 2.0, "'q'");
    add_key(b, record_kind::key_release, 2.0, "q");
    add_scroll(b, 2.0, std::int64_t{0}, -1.0);
    add_unplayable(b); // ends the replay, without a wait, in every repetition
    add_move(b, 9.0, std::int64_t{9}, std::int64_t{9});
    feed(std::move(b.data));
    EXPECT_EQ(play("2", "1"),
              (lines{playing, "sleep 0.5", "move 1 2.5", "move 3 4", "press left", "move 3 4",
                     "release left", "sleep 0.5", "sleep 0.5", "sleep 0.5", "key_press 'q'",
                     "key_release 'q'", "scroll 0 -1.0", idle}));
}

TEST_F(worker, reads_the_macro_file_at_its_path) {
    const testing::temp_folder dir;
    macro_path_ = dir / "macro.json";
    const std::string error = "error no_macro";
    EXPECT_EQ(play("1", "1"), lines{error});
    std::ofstream(macro_path_, std::ios::binary) << two_moves;
    log_.lines.clear();
    EXPECT_EQ(play("1", "2"),
              (lines{playing, "sleep 0.5", "move 10 20", "sleep 0.5", "move 30 40", idle}));
}

TEST_F(worker, keys_and_buttons_left_down_are_released_in_reverse_order) {
    const std::string held = R"([
      {"type": "key_press", "time": 0, "key": "Key.shift_l"},
      {"type": "click", "time": 0, "x": 1, "y": 2, "button": "Button.left", "pressed": true},
      {"type": "key_press", "time": 0, "key": "'a'"},
      {"type": "key_press", "time": 0, "key": "b"},
      {"type": "key_release", "time": 0, "key": "'a'"},
      {"type": "key_press", "time": 1.0, "key": "c"}
    ])";
    write_file(held);
    // All repetitions done. A press of a key or button that is still down lets it go first,
    // so the press isn't lost on a key that is already down.
    EXPECT_EQ(play("2", "1"), (lines{playing,
                                     "key_press Key.shift_l",
                                     "move 1 2",
                                     "press left",
                                     "key_press 'a'",
                                     "key_press 'b'",
                                     "key_release 'a'",
                                     "sleep 1.0",
                                     "key_press 'c'",
                                     "key_release Key.shift_l",
                                     "key_press Key.shift_l",
                                     "move 1 2",
                                     "release left",
                                     "press left",
                                     "key_press 'a'",
                                     "key_release 'b'",
                                     "key_press 'b'",
                                     "key_release 'a'",
                                     "sleep 1.0",
                                     "key_release 'c'",
                                     "key_press 'c'",
                                     "key_release 'c'",
                                     "key_release 'b'",
                                     "release left",
                                     "key_release Key.shift_l",
                                     idle}));

    // Stopped by F12 during the wait: released at once, the record after the wait never comes.
    log_.lines.clear();
    on_sleep_ = [this](int) { press_f12(); };
    EXPECT_EQ(play("2", "1"),
              (lines{playing, "key_press Key.shift_l", "move 1 2", "press left", "key_press 'a'",
                     "key_press 'b'", "key_release 'a'", "sleep 1.0", "key_release 'b'",
                     "release left", "key_release Key.shift_l", idle}));

    // Ended by a wrong-shaped record; a refused key was never held.
    log_.lines.clear();
    on_sleep_ = nullptr;
    refused_ = {U'x'};
    write_file(R"([{"type": "key_press", "time": 0, "key": "Key.ctrl_l"},
                   {"type": "key_press", "time": 0, "key": "x"},
                   {"type": "move", "time": 0}])");
    EXPECT_EQ(play("1", "1"),
              (lines{playing, "key_press Key.ctrl_l", "key_release Key.ctrl_l", idle}));
}

TEST_F(worker, closing_the_program_releases_held_input_and_stops_all_injection) {
    // The close is for good, so it runs in a child process of its own.
    write_file(R"([{"type": "key_press", "time": 0, "key": "Key.shift_l"},
                   {"type": "click", "time": 0, "x": 1, "y": 1, "button": "Button.right",
                    "pressed": true},
                   {"type": "move", "time": 1.0, "x": 2, "y": 2},
                   {"type": "key_press", "time": 1.0, "key": "q"}])");
    on_sleep_ = [this](int) { end_replays(replays_); };
    const lines expected{
        playing,         "key_press Key.shift_l",   "move 1 1", "press right", "sleep 1.0",
        "release right", "key_release Key.shift_l", idle};
    EXPECT_EXIT(
        {
            const lines got = play("1", "1");
            std::_Exit(got == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace keyloom
