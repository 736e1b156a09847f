// SPDX-License-Identifier: MIT
#include "record/capture.hpp"
#include "record/commands.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace keyloom {
namespace {

namespace fs = std::filesystem;

// Two listener threads append while the GUI thread starts and stops recordings over and over:
// once a stop returns no record may join the list it saved, and the sanitizer must see no race
// on the list, the start time or the flags.
TEST(recording_threads, appends_race_cleanly_with_start_and_stop) {
    recording_state state;
    std::atomic<int> statuses{0};
    state.set_status = [&](status) { statuses.fetch_add(1, std::memory_order_relaxed); };
    std::atomic<int> stops{0};
    state.request_stop = [&] { stops.fetch_add(1, std::memory_order_relaxed); };
    const testing::temp_folder dir;

    std::atomic<bool> done{false};
    std::atomic<double> clock{0.0};
    auto mouse = std::thread([&] {
        std::int64_t i = 0;
        while (!done.load(std::memory_order_acquire)) {
            on_move(state, clock.load(), i, i);
            ++i;
        }
    });
    auto keyboard = std::thread([&] {
        while (!done.load(std::memory_order_acquire)) {
            on_press(state, clock.load(), key::character(U'k'));
            on_press(state, clock.load(), key::named(named_key::f12));
            on_release(state, clock.load(), key::character(U'k'));
        }
    });

    for (int round = 0; round < 200; ++round) {
        const double start = round * 10.0;
        clock.store(start);
        start_record(state, start);
        std::this_thread::yield();
        clock.store(start + 1.0);
        stop_record(state, dir / "macro.json", {}, [] {});
        std::size_t cut = 0;
        {
            std::lock_guard lock(state.mutex);
            cut = state.events.size();
        }
        std::this_thread::yield();
        std::lock_guard lock(state.mutex);
        ASSERT_EQ(state.events.size(), cut) << "a record joined the list after the stop";
    }
    done.store(true, std::memory_order_release);
    mouse.join();
    keyboard.join();
    EXPECT_NE(stops.load(), 0);
}

} // namespace
} // namespace keyloom
