#include "playback/playback.hpp"

#include "app/texts.hpp"
#include "tests/fakes/fake_synthesizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

namespace keyloom {
namespace {

namespace fs = std::filesystem;

// Two or more workers started the way the play button starts them, sharing the stop flag and
// the synthesizers.
class workers : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("keyloom-workers-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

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
            stop_,
            [this](const std::string& text) {
                log_.add("status " + text);
                const std::lock_guard lock(mutex_);
                if (text == texts::status_idle)
                    ++finished_;
                changed_.notify_all(); // under the lock: the test may end right after
            },
            [](const std::string&, const std::string&) {},
            [this](double) {
                {
                    const std::lock_guard lock(mutex_);
                    sleepers_.insert(std::this_thread::get_id());
                    changed_.notify_all();
                }
                std::this_thread::yield();
            },
            dir_ / "macro.json",
        });
    }

    // Waits for `n` workers to have set the idle status. The limit only keeps a broken build
    // from hanging the test run.
    bool wait_finished(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return finished_ >= n; });
    }

    std::ptrdiff_t count(const std::string& line) {
        const auto lines = log_.snapshot();
        return std::count(lines.begin(), lines.end(), line);
    }

    fs::path dir_;
    fakes::call_log log_;
    fakes::fake_mouse mouse_{log_};
    fakes::fake_keyboard keyboard_{log_};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    int finished_ = 0;                   // guarded by mutex_
    std::set<std::thread::id> sleepers_; // guarded by mutex_
};

TEST_F(workers, two_workers_both_play_every_record) {
    write_moves(200);
    start_playback(context(), "2", "1000");
    start_playback(context(), "3", "1000");
    ASSERT_TRUE(wait_finished(2));
    EXPECT_EQ(count("move 0 0"), 5);
    EXPECT_EQ(count("move 199 0"), 5);
    EXPECT_EQ(count("status " + std::string(texts::status_playing)), 2);
}

TEST_F(workers, one_stop_flag_stops_every_worker) {
    write_moves(1000);
    // Practically endless unless stopped.
    start_playback(context(), "1000000000", "1");
    start_playback(context(), "1000000000", "1");
    {
        // Both have cleared the flag once they wait, so setting it now reaches both.
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::minutes(2),
                                      [&] { return sleepers_.size() == 2; }));
    }
    stop_.store(true, std::memory_order_release);
    ASSERT_TRUE(wait_finished(2));
    EXPECT_TRUE(stop_.load());
}

} // namespace
} // namespace keyloom
