// SPDX-License-Identifier: MIT
#include "platform/x11/server_clock.hpp"

#include <gtest/gtest.h>

namespace keyloom {
namespace {

TEST(server_clock, unwraps_the_32_bit_millisecond_counter) {
    server_clock c;
    EXPECT_EQ(unwrap_server_ms(c, 0xFFFFFFF0u), 0xFFFFFFF0);
    EXPECT_EQ(unwrap_server_ms(c, 0x10u), 0x100000010);
    EXPECT_EQ(unwrap_server_ms(c, 0xFFFFFFFFu), 0xFFFFFFFF); // a little out of order
    EXPECT_EQ(unwrap_server_ms(c, 0x20u), 0x100000020);
}

// The server's clock runs 1000 s behind ours; events happen at `at` (local seconds) and are
// stamped with the millisecond they fall in.
constexpr double behind = 1000.0;
std::uint32_t stamp(double at) {
    return static_cast<std::uint32_t>((at - behind) * 1000.0);
}

TEST(server_clock, prompt_delivery_keeps_its_arrival_and_late_delivery_its_millisecond) {
    server_clock c;
    const double latency = 50e-6;
    // Promptly delivered events teach the offset and keep their arrival times.
    for (double at : {2000.0003, 2000.1001, 2000.2009, 2000.3005}) {
        ASSERT_TRUE(delivered_promptly(c, stamp(at), at + latency)) << at;
        EXPECT_DOUBLE_EQ(event_time(c, stamp(at), at + latency, true), at + latency);
    }
    // Held back by the server for seconds, and read together.
    const double late[] = {2001.0002, 2001.0107, 2001.5009};
    ASSERT_FALSE(delivered_promptly(c, stamp(late[0]), late[0] + 2.5));
    for (double at : late) {
        double when = event_time(c, stamp(at), at + 2.5, false);
        EXPECT_NEAR(when, at, 0.6e-3) << at;
    }
}

TEST(server_clock, never_later_than_received_nor_before_an_earlier_event) {
    server_clock c;
    event_time(c, stamp(2000.0), 2000.0, true);
    // Same millisecond, the second received earlier than the offset would place it.
    double first = event_time(c, stamp(2000.0105), 2000.0109, false);
    double second = event_time(c, stamp(2000.0105), 2000.01055, true);
    EXPECT_LE(first, 2000.0109);
    EXPECT_LE(second, 2000.01055);
    double third = event_time(c, stamp(2000.0107), 2000.0107, true);
    EXPECT_GE(third, second);
}

TEST(server_clock, follows_a_server_clock_that_falls_behind) {
    server_clock c;
    // The server's clock loses 20 us per second against ours; one prompt sample a second.
    for (int s = 0; s <= 600; ++s) {
        double at = 2000.0 + s + 0.0004;
        double server_at = at - s * 20e-6;
        note_server_sample(c, unwrap_server_ms(c, stamp(server_at)), at + 50e-6);
    }
    // A late event after ten minutes is still placed right.
    double at = 2600.5003;
    double server_at = at - 600.5 * 20e-6;
    EXPECT_NEAR(event_time(c, stamp(server_at), at + 3.0, false), at, 1e-3);
}

} // namespace
} // namespace keyloom
