#include "platform/x11/server_clock.hpp"

#include <gtest/gtest.h>

namespace keyloom {
namespace {

TEST(ServerClock, UnwrapsThe32BitMillisecondCounter) {
    server_clock c;
    EXPECT_EQ(unwrap_server_ms(c, 0xFFFFFFF0u), 0xFFFFFFF0);
    EXPECT_EQ(unwrap_server_ms(c, 0x10u), 0x100000010);
    EXPECT_EQ(unwrap_server_ms(c, 0xFFFFFFFFu), 0xFFFFFFFF); // a little out of order
    EXPECT_EQ(unwrap_server_ms(c, 0x20u), 0x100000020);
}

// The server's clock runs 1000 s behind ours; events happen at `at` (local seconds) and are
// stamped with the millisecond they fall in.
constexpr double behind = 1000.0;
std::uint32_t stamp(double at) { return static_cast<std::uint32_t>((at - behind) * 1000.0); }

TEST(ServerClock, LateDeliveryIsPlacedWithinTheEventsMillisecond) {
    server_clock c;
    const double latency = 50e-6;
    // A few promptly delivered events teach the offset.
    for (double at : {2000.0003, 2000.1001, 2000.2009, 2000.3005}) {
        double when = event_time(c, stamp(at), at + latency);
        EXPECT_LE(when, at + latency);
        EXPECT_NEAR(when, at, 0.5e-3) << at;
    }

    // Held back by the server for seconds.
    for (double at : {2001.0002, 2001.0107, 2001.5009}) {
        double when = event_time(c, stamp(at), at + 2.5);
        EXPECT_NEAR(when, at, 0.6e-3) << at;
    }
}

TEST(ServerClock, NeverLaterThanReceivedNorBeforeAnEarlierEvent) {
    server_clock c;
    event_time(c, stamp(2000.0), 2000.0);
    // Same millisecond, the second received earlier than the offset would place it.
    double first = event_time(c, stamp(2000.0105), 2000.0109);
    double second = event_time(c, stamp(2000.0105), 2000.01055);
    EXPECT_LE(first, 2000.0109);
    EXPECT_LE(second, 2000.01055);
    double third = event_time(c, stamp(2000.0107), 2000.0107);
    EXPECT_GE(third, second);
}

TEST(ServerClock, FollowsAServerClockThatFallsBehind) {
    server_clock c;
    // The server's clock loses 20 us per second against ours; one prompt sample a second.
    double when = 0;
    for (int s = 0; s <= 600; ++s) {
        double at = 2000.0 + s + 0.0004;
        double server_at = at - s * 20e-6;
        when = event_time(c, stamp(server_at), at + 50e-6);
    }
    // A late event after ten minutes is still placed right.
    double at = 2600.5003;
    double server_at = at - 600.5 * 20e-6;
    when = event_time(c, stamp(server_at), at + 3.0);
    EXPECT_NEAR(when, at, 1e-3);
}

} // namespace
} // namespace keyloom
