// SPDX-License-Identifier: MIT
#include "platform/listener_support.hpp"

#include <gtest/gtest.h>

namespace keyloom {
namespace {

// A listener that holds each record back for a while (the Wayland one, for the pointer's
// position) hands on far fewer than headway_events in a flush's timeout: each such record must
// count as headway by itself, or the flush gives up while the thread is still working.
TEST(FlushTickets, AnEventTheThreadWaitedForIsHeadwayAtOnce) {
    flush_tickets t;
    const auto headway = [&] {
        const std::lock_guard lock(t.mutex);
        return t.headway;
    };
    take_ticket(t);
    note_event(t); // the first event after the flush began
    const std::uint64_t before = headway();
    note_event(t);
    EXPECT_EQ(headway(), before);
    note_slow_event(t);
    EXPECT_EQ(headway(), before + 1);
    note_slow_event(t);
    EXPECT_EQ(headway(), before + 2);

    // With no flush waiting nothing is reported.
    pass_next_marker(t);
    note_slow_event(t);
    EXPECT_EQ(headway(), before + 2);
}

} // namespace
} // namespace keyloom
