// SPDX-License-Identifier: MIT
#include "platform/wayland/wheel_amounts.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace keyloom::wayland {
namespace {

// A comparable pair, so that a whole run can be checked against its expected list at once.
struct turn {
    long clicks;
    long fine;
    friend bool operator==(const turn&, const turn&) = default;
};

// One axis is used for all amounts, so fractions left over from one call carry into the next, as
// the rows below depend on.
std::vector<turn> run(std::vector<double> amounts) {
    wheel_axis axis;
    std::vector<turn> out;
    for (double a : amounts) {
        const wheel_turn t = take_wheel(axis, a);
        out.push_back({t.clicks, t.fine});
    }
    return out;
}

TEST(WheelAmounts, FractionsAddUpInClicksAndInHundredTwentieths) {
    struct row {
        const char* name;
        std::vector<double> amounts;
        std::vector<turn> expected;
    };
    // Fine steps are the amount times 120, and clicks appear only as the carried total crosses a
    // whole click: three halves give clicks 0, 1, 0.
    const row rows[] = {
        {"whole clicks", {1, -1, 3}, {{1, 120}, {-1, -120}, {3, 360}}},
        {"halves", {0.5, 0.5, 0.5}, {{0, 60}, {1, 60}, {0, 60}}},
        {"thirds make a click", {1.0 / 3, 1.0 / 3, 1.0 / 3}, {{0, 40}, {0, 40}, {1, 40}}},
        {"tenths",
         {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1},
         {{0, 12},
          {0, 12},
          {0, 12},
          {0, 12},
          {0, 12},
          {0, 12},
          {0, 12},
          {0, 12},
          {0, 12},
          {1, 12}}},
        {"back and forth cancels", {0.25, -0.25, 0.25}, {{0, 30}, {0, -30}, {0, 30}}},
        {"down", {-0.5, -0.5}, {{0, -60}, {-1, -60}}},
        {"a fraction finer than a 120th waits", {0.005, 0.005}, {{0, 0}, {0, 1}}},
        {"a fraction then whole clicks", {0.5, 1}, {{0, 60}, {1, 120}}},
    };
    // The row name is streamed into each failure so it shows which case failed.
    for (const row& r : rows)
        EXPECT_EQ(run(r.amounts), r.expected) << r.name;
}

// 1e12 clicks is capped at max_pending_clicks in one call. The next call with 0 gives no clicks,
// so the excess was dropped and was not queued.
TEST(WheelAmounts, NoHugeBacklogBuildsUp) {
    wheel_axis axis;
    const wheel_turn t = take_wheel(axis, 1e12);
    EXPECT_EQ(t.clicks, static_cast<long>(max_pending_clicks));
    EXPECT_EQ(t.fine, static_cast<long>(max_pending_clicks) * fine_per_click);
    EXPECT_EQ(take_wheel(axis, 0).clicks, 0);
}

} // namespace
} // namespace keyloom::wayland
