// SPDX-License-Identifier: MIT
#include "platform/wayland/pointer_follower.hpp"

#include <gtest/gtest.h>

namespace keyloom::wayland {
namespace {

constexpr accel_config flat{accel_profile::flat, 0, 1000};
constexpr std::uint64_t ms = 1000;

void expect_at(const pointer_follower& f, double x, double y, const char* what) {
    EXPECT_DOUBLE_EQ(f.at.x, x) << what;
    EXPECT_DOUBLE_EQ(f.at.y, y) << what;
}

TEST(PointerFollower, KeepsThePointerOnTheOutputs) {
    // Two outputs side by side, the right one lower and shorter: wlroots keeps the pointer on
    // the output nearest to where the motion would take it, up to its last pixel.
    const std::vector<desktop_rect> outputs{{0, 0, 1280, 800}, {1280, 200, 1024, 600}};
    struct row {
        const char* name;
        desktop_point from;
        double dx, dy;
        desktop_point to;
    };
    const row rows[] = {
        {"within one", {100, 100}, 30, -20, {130, 80}},
        {"past the left edge", {10, 100}, -50, 0, {0, 100}},
        {"onto the second", {1270, 300}, 30, 0, {1300, 300}},
        {"above the second: onto the first's edge", {1270, 100}, 30, 0, {1279, 100}},
        {"below everything", {1300, 790}, 0, 100, {1300, 799}},
        {"past the far right", {2300, 500}, 50, 0, {2303, 500}},
    };
    for (const row& r : rows) {
        pointer_follower f = make_pointer_follower(outputs, flat, r.from);
        follow_relative(f, 5000 * ms, r.dx, r.dy);
        expect_at(f, r.to.x, r.to.y, r.name);
    }
}

TEST(PointerFollower, AnAnchorPutsTheMotionSinceOnTheKnownPlace) {
    const std::vector<desktop_rect> outputs{{0, 0, 1280, 800}};
    pointer_follower f = make_pointer_follower(outputs, flat, {640, 400});
    follow_relative(f, 5000 * ms, 10, 0);
    follow_relative(f, 5010 * ms, 10, 0);
    follow_relative(f, 5020 * ms, 10, 0);
    expect_at(f, 670, 400, "followed");
    // Keyloom's window saw the pointer at (661.5, 400.25) as of the second frame: the third
    // goes on from there.
    anchor_at(f, 5010, {661.5, 400.25});
    expect_at(f, 671.5, 400.25, "anchored, then the third frame");
    // An anchor from before every frame kept: all of them go on from it, each kept on the
    // desktop again.
    anchor_at(f, 4000, {1250, 10});
    expect_at(f, 1279, 10, "from an early anchor");
    // One after them all is where the pointer is.
    anchor_at(f, 6000, {5, 6});
    expect_at(f, 5, 6, "from the latest");
}

TEST(PointerFollower, WithinOneMillisecondTheAnchorGoesWhereItFits) {
    // Three frames in one millisecond (a fast mouse); the window's event, stamped with that
    // millisecond, came after the first of them: the place it saw is that frame's.
    const std::vector<desktop_rect> outputs{{0, 0, 1280, 800}};
    pointer_follower f = make_pointer_follower(outputs, flat, {100, 100});
    follow_relative(f, 5000 * ms + 100, 4, 0);
    follow_relative(f, 5000 * ms + 400, 4, 0);
    follow_relative(f, 5000 * ms + 700, 4, 0);
    // The follower thought 104 after the first; the window says 103.5.
    anchor_at(f, 5000, {103.5, 100});
    expect_at(f, 111.5, 100, "the two later frames on top");
}

TEST(PointerFollower, AbsoluteDevicesPlaceThePointer) {
    const std::vector<desktop_rect> outputs{{0, 0, 1280, 800}};
    pointer_follower f = make_pointer_follower(outputs, flat, {100, 100});
    follow_absolute(f, 5000 * ms, {640, 400});
    follow_relative(f, 5010 * ms, 5, 5);
    expect_at(f, 645, 405, "moved from the tablet's place");
    // An anchor from before the tablet's frame doesn't undo where the tablet put the pointer.
    anchor_at(f, 4990, {10, 10});
    expect_at(f, 645, 405, "the tablet's place stands");
}

} // namespace
} // namespace keyloom::wayland
