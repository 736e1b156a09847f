// SPDX-License-Identifier: MIT
#include "playback/timeline.hpp"

#include <gtest/gtest.h>

namespace keyloom {
namespace {

constexpr double ms = 1e-3;

TEST(timeline, records_are_due_on_the_recorded_timeline_and_lateness_is_made_up_gently) {
    struct row {
        const char* name;
        double due, started, delay;
        double deadline, next_due;
    };
    const row rows[] = {
        {"on time", 10.0, 10.0, 1 * ms, 10.0 + 1 * ms, 10.0 + 1 * ms},
        {"started early, as a clock may tell", 10.0, 10.0 - 0.1 * ms, 1 * ms, 10.0 + 1 * ms,
         10.0 + 1 * ms},
        {"a little late: made up in the next gap", 10.0, 10.0 + 0.2 * ms, 1 * ms, 10.0 + 1 * ms,
         10.0 + 1 * ms},
        {"late by more than half the gap: the gap keeps its half, the rest stays due", 10.0,
         10.0 + 0.8 * ms, 1 * ms, 10.0 + 1.3 * ms, 10.0 + 1 * ms},
        {"an injection longer than the gap", 10.0, 10.0 + 3 * ms, 1 * ms, 10.0 + 3.5 * ms,
         10.0 + 1 * ms},
        {"late by less than the forgiven part, a long gap", 10.0, 10.0 + 9 * ms, 25 * ms,
         10.0 + 25 * ms, 10.0 + 25 * ms},
        {"a stall: only the forgiven part is made up", 10.0, 12.0, 100 * ms,
         12.0 - forgiven_lateness + 100 * ms, 12.0 - forgiven_lateness + 100 * ms},
    };
    for (const row& r : rows) {
        timeline t{r.due};
        EXPECT_NEAR(next_deadline(t, r.started, r.delay), r.deadline, 1e-12) << r.name;
        EXPECT_NEAR(t.due, r.next_due, 1e-12) << r.name;
    }
}

TEST(timeline, lateness_never_adds_up_and_no_two_events_come_together) {
    // 5,000 records 1 ms apart; each injection starts 0.3 ms late, every hundredth 0.9 ms and
    // every thousandth 9 ms late. The last is still due where it was recorded, and every gap
    // between two injections' starts keeps at least half the recorded one.
    constexpr double gap = 1 * ms;
    timeline t{0.0};
    double started = 0.0;
    double deadline = 0.0;
    for (int i = 1; i <= 5000; ++i) {
        const double previous = started;
        deadline = next_deadline(t, started, gap);
        ASSERT_GE(deadline - previous, gap / 2 - 1e-12) << i;
        started = deadline + (i % 1000 == 0 ? 9 * ms : i % 100 == 0 ? 0.9 * ms : 0.3 * ms);
    }
    EXPECT_NEAR(deadline, 5000 * gap, 1e-9);
}

} // namespace
} // namespace keyloom
