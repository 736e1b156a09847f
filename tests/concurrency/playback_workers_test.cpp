// SPDX-License-Identifier: MIT
#include "playback/playback.hpp"

#include "tests/fakes/fake_synthesizer.hpp"
#include "tests/support/status_names.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <unistd.h>

namespace keyloom {
namespace {

namespace fs = std::filesystem;

// Two or more workers started the way the play button starts them, sharing the stop flag and
// the synthesizers.
// A replays object for one test that is never destroyed (and stays reachable, so the leak
// checker doesn't count it).
replays& lasting_replays() {
    static auto* all = new std::deque<replays>;
    return all->emplace_back();
}

class workers : public ::testing::Test {
protected:
    workers() {
        replays_.set_status = [this](status s) { log_.add("status " + testing::name_of(s)); };
    }

    void write_moves(int count) {
        std::ofstream out(dir_ / "macro.json");
        out << "[";
        for (int i = 0; i < count; ++i)
            out << (i ? "," : "") << R"({"type": "move", "time": )" << i * 0.001 << R"(, "x": )"
                << i << R"(, "y": 0})";
        out << "]";
    }

    std::shared_ptr<const playback_context> context() {
        return std::make_shared<const playback_context>(playback_context{
            mouse_,
            keyboard_,
            replays_,
            [](error) {},
            [] { return std::chrono::duration<double>(clock::now().time_since_epoch()).count(); },
            [this](double deadline, std::uint32_t seen) {
                std::unique_lock lock(mutex_);
                sleepers_.insert(std::this_thread::get_id());
                changed_.notify_all();
                const clock::time_point until{std::chrono::duration_cast<clock::duration>(
                    std::chrono::duration<double>(deadline))};
                return !changed_.wait_until(lock, until, [&] { return stop_.load() != seen; });
            },
            dir_ / "macro.json",
        });
    }

    // F12: the next stop generation, and every waiting worker woken.
    void press_f12() {
        const std::lock_guard lock(mutex_);
        stop_.fetch_add(1);
        changed_.notify_all();
    }

    void wait_sleeping(std::size_t n) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::minutes(2),
                                      [&] { return sleepers_.size() >= n; }));
    }

    // Waits until `done` holds for the log. The limit only keeps a broken build from hanging
    // the test run.
    bool wait_for_log(const std::function<bool()>& done) {
        const auto limit = clock::now() + std::chrono::minutes(2);
        while (!done()) {
            if (clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::ptrdiff_t count(const std::string& line) {
        const auto lines = log_.snapshot();
        return std::count(lines.begin(), lines.end(), line);
    }

    std::string last_status() {
        const auto lines = log_.snapshot();
        const auto it = std::find_if(lines.rbegin(), lines.rend(),
                                     [](const std::string& l) { return l.starts_with("status "); });
        return it == lines.rend() ? "" : *it;
    }

    using clock = std::chrono::steady_clock;
    const std::string idle = "status idle";
    testing::temp_folder dir_;
    fakes::call_log log_;
    fakes::fake_mouse mouse_{log_};
    fakes::fake_keyboard keyboard_{log_};
    // Workers are never joined: a worker may still be leaving the list when the test has seen
    // its idle status and ends, so the replays outlive the test, as the program's do.
    replays& replays_ = lasting_replays();
    std::atomic<std::uint32_t>& stop_ = replays_.stop_playback;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::thread::id> sleepers_; // guarded by mutex_
};

TEST_F(workers, two_workers_both_play_every_record) {
    write_moves(200);
    start_playback(context(), "2", "1000");
    start_playback(context(), "3", "1000");
    ASSERT_TRUE(wait_for_log([&] { return count("move 199 0") == 5 && last_status() == idle; }));
    EXPECT_EQ(count("move 0 0"), 5);
    EXPECT_EQ(count("status playing"), 2);
}

TEST_F(workers, one_f12_stops_every_worker_in_its_wait) {
    write_moves(1000);
    // Practically endless unless stopped.
    start_playback(context(), "1000000000", "1");
    start_playback(context(), "1000000000", "1");
    wait_sleeping(2);
    press_f12();
    ASSERT_TRUE(wait_for_log([&] { return last_status() == idle; }));
    // Nothing more is injected once both have ended.
    const auto moves = log_.snapshot().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(log_.snapshot().size(), moves);
}

TEST_F(workers, idle_shows_once_the_last_worker_has_ended) {
    write_moves(200);
    start_playback(context(), "1000000000", "1"); // waits between its records
    wait_sleeping(1);
    start_playback(context(), "1", "1e9"); // plays its records without waiting
    ASSERT_TRUE(wait_for_log([&] { return count("move 199 0") >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count(idle), 0) << "one worker still plays";
    press_f12();
    ASSERT_TRUE(wait_for_log([&] { return count(idle) == 1; }));
}

TEST_F(workers, a_replay_started_after_f12_plays_while_the_stopped_one_ends) {
    write_moves(200);
    start_playback(context(), "1000000000", "1");
    wait_sleeping(1);
    press_f12();
    // Pressed after F12: it must not be stopped by it, nor let the old one play on.
    start_playback(context(), "1", "1e9");
    ASSERT_TRUE(wait_for_log([&] { return count("move 199 0") == 1 && last_status() == idle; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count("move 199 0"), 1);
    EXPECT_LE(count("move 1 0"), 2); // the stopped one got no further than its first wait
}

} // namespace
} // namespace keyloom
