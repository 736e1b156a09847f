// SPDX-License-Identifier: MIT
#include "playback/replays.hpp"

#include "tests/fakes/fake_synthesizer.hpp"
#include "tests/support/status_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyloom {
namespace {

TEST(replays, a_stop_sets_its_status_before_it_counts_up_and_wakes_the_replays) {
    replays r;
    std::vector<std::string> order; // status and wake-up, in the order asked for
    r.set_status = [&](status s) { order.push_back(testing::name_of(s)); };
    r.wake = [&] { order.push_back("wake " + std::to_string(current_stop(r))); };
    const std::uint32_t seen = current_stop(r);
    EXPECT_FALSE(stopped_since(r, seen));
    request_stop(r);
    request_stop(r);
    EXPECT_TRUE(stopped_since(r, seen));
    EXPECT_EQ(current_stop(r), seen + 2); // each press is a stop of its own
    // A woken replay's own status then comes last.
    EXPECT_EQ(order,
              (std::vector<std::string>{"stop_requested", "wake " + std::to_string(seen + 1),
                                        "stop_requested", "wake " + std::to_string(seen + 2)}));
}

TEST(replays, playing_from_the_first_worker_idle_after_the_last_and_nothing_after_the_end) {
    replays r;
    std::vector<std::string> statuses;
    r.set_status = [&](status s) { statuses.push_back(testing::name_of(s)); };
    fakes::call_log log;
    fakes::fake_mouse mouse(log);
    fakes::fake_keyboard keyboard(log);
    const auto first = start_worker(r, mouse, keyboard);
    const auto second = start_worker(r, mouse, keyboard);
    inject_key(*first, key::named(named_key::shift_l), true);
    inject_button(*second, {button_kind::left, 1}, true);
    finish_worker(r, first);
    EXPECT_EQ(statuses, (std::vector<std::string>{"playing", "playing"}));
    // The end of the program lets go of what the running worker holds, and closes it.
    end_replays(r);
    EXPECT_THROW(inject_key(*second, key::character(U'a'), true), playback_closed);
    EXPECT_EQ(log.snapshot(),
              (std::vector<std::string>{"key_press Key.shift_l", "press left",
                                        "key_release Key.shift_l", "release left"}));
    finish_worker(r, second);
    EXPECT_EQ(statuses.back(), "idle");
    // A worker that starts after the end comes closed.
    const auto late = start_worker(r, mouse, keyboard);
    EXPECT_THROW(inject_position(*late, std::int64_t{1}, std::int64_t{2}), playback_closed);
}

} // namespace
} // namespace keyloom
