// SPDX-License-Identifier: MIT
#include "platform/wayland/report_matching.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace keyloom::wayland {
namespace {

// One step of a run: a frame fed (its kernel time and where it is foreseen to take the pointer) or
// a report arrived (its arrival time and whole pixel); then whether all is settled and, if so,
// where the pointer is taken to be.
struct step {
    enum { frame, report } kind;
    double time;
    double x;
    double y;
    bool settled;
    double at_x = 0;
    double at_y = 0;
};

void run(const char* name, const std::vector<step>& steps) {
    report_matching m;
    desktop_point followed; // where the last frame was foreseen to take the pointer
    int n = 0;
    for (const step& s : steps) {
        if (s.kind == step::frame) {
            frame_begins(m, s.time, followed);
            followed = {s.x, s.y};
            frame_fed(m, s.time, followed);
        } else {
            report_arrived(m, s.time, {s.x, s.y});
        }
        const std::string where = std::string(name) + ", step " + std::to_string(++n);
        EXPECT_EQ(settled(m), s.settled) << where;
        if (s.settled && m.known) {
            EXPECT_EQ(m.at.x, s.at_x) << where;
            EXPECT_EQ(m.at.y, s.at_y) << where;
        }
    }
}

TEST(ReportMatching, PairsEachReportWithTheFrameItFits) {
    constexpr auto F = step::frame;
    constexpr auto R = step::report;
    run("in order", {{R, 0.5, 640, 400, true, 640, 400},
                     {F, 1.000, 641.2, 400.1, false},
                     {R, 1.010, 641, 400, true, 641, 400},
                     {F, 1.020, 641.3, 397.2, false},
                     {R, 1.030, 641, 397, true, 641, 397}});
    // Within the pixel: no report comes, and none is waited for.
    run("within the pixel", {{R, 0.5, 640, 400, true, 640, 400},
                             {F, 1.000, 640.3, 400.2, true, 640, 400},
                             {F, 1.010, 640.35, 400.25, true, 640, 400},
                             {F, 1.020, 640.8, 400.25, false},
                             {R, 1.030, 641, 400, true, 641, 400}});
    // Too near the middle of two pixels to tell: waited for, and the report is its.
    run("near the middle", {{R, 0.5, 640, 400, true, 640, 400},
                            {F, 1.000, 640.45, 400, false},
                            {R, 1.010, 640, 400, true, 640, 400}});
    // The compositor read the device and reported before Keyloom read the same frame.
    run("report first", {{R, 0.5, 640, 400, true, 640, 400},
                         {R, 1.004, 650, 400, true, 640, 400},
                         {F, 1.000, 649.8, 400, true, 650, 400},
                         {R, 1.014, 660, 400, true, 650, 400},
                         {F, 1.010, 660.1, 400, true, 660, 400}});
    // Two frames read at once by the compositor, one report of where both took the pointer:
    // the first is where it was foreseen, the report the second's.
    run("read together", {{R, 0.5, 640, 400, true, 640, 400},
                          {F, 1.000, 641.2, 400, false},
                          {R, 1.030, 643, 400, true, 641, 400},
                          {F, 1.010, 642.6, 400, true, 643, 400}});
    // A report of a frame foreseen to stay within its pixel (the following erred a little):
    // where the pointer is as the next frame begins.
    run("late report", {{R, 0.5, 640, 400, true, 640, 400},
                        {F, 1.000, 640.38, 400, true, 640, 400},
                        {R, 1.005, 641, 400, true, 640, 400},
                        {F, 1.020, 641.2, 400, true, 641, 400}});
    // An old report that fits nowhere near tells nothing.
    run("stale report", {{R, 0.5, 640, 400, true, 640, 400},
                         {R, 0.9, 700, 400, true, 640, 400},
                         {F, 1.000, 640.2, 400, true, 640, 400}});
    // The listener gave up on the first frame; the report after the second is the second's.
    run("given up", {{R, 0.5, 640, 400, true, 640, 400},
                     {F, 1.000, 641, 400, false},
                     {F, 2.000, 642, 400, false},
                     {R, 2.010, 642, 400, true, 642, 400}});
    // Before the compositor's first word there is nothing to wait for.
    run("no reports yet", {{F, 1.000, 3, 0, true}});
    // Reports stopped: after three frames in a row given up on, frames aren't held any more.
    run("reports stopped", {{R, 0.5, 640, 400, true, 640, 400},
                            {F, 1.0, 641, 400, false},
                            {F, 2.0, 642, 400, false},
                            {F, 3.0, 643, 400, false},
                            {F, 4.0, 644, 400, true, 640, 400},
                            {F, 5.0, 645, 400, true, 640, 400}});
}

TEST(ReportMatching, AFollowingGoneAstrayStartsAgainAtTheReports) {
    // Reports keep coming that fit no frame: after more frames in a row than the compositor
    // ever reads at once, the following is wrong, and starts again in the pixel last reported.
    report_matching m;
    EXPECT_TRUE(report_arrived(m, 0.5, {640, 400}));
    int frames = 0;
    for (; frames < 100 && !take_lost(m); ++frames) {
        const double when = 1 + frames * 0.01;
        frame_begins(m, when, {100.0 + frames, 100});
        frame_fed(m, when, {101.0 + frames, 100});
        report_arrived(m, when + 0.005, {641.0 + frames, 400});
    }
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(m.at.x, 640 + frames);
    EXPECT_EQ(m.at.y, 400);
}

TEST(ReportMatching, AFollowingGoneAstrayIsPutRightWhereTheNewestFrameIs) {
    // The compositor falls behind: each report comes three frames after its own, one pixel
    // right of where it was foreseen. The following starts again a pixel right of the newest
    // frame, not at the late report's place 15 pixels back.
    report_matching m;
    EXPECT_TRUE(report_arrived(m, 0.5, {100, 100}));
    double newest = 0;
    int frames = 0;
    for (; frames < 100 && !take_lost(m); ++frames) {
        const double when = 1 + frames * 0.01;
        newest = 100.2 + 5.0 * frames;
        frame_begins(m, when, {newest - 5, 100});
        frame_fed(m, when, {newest, 100});
        if (frames >= 3)
            report_arrived(m, when + 0.005, {101.0 + 5.0 * (frames - 3), 100});
    }
    EXPECT_LT(frames, 100);
    EXPECT_EQ(m.at.x, std::round(newest + 0.8));
    EXPECT_EQ(m.at.y, 100);
}

TEST(ReportMatching, AFollowingThatSlippedMostOfAPixelIsPutRightWithinAFewFrames) {
    // As KWin was seen to: the pointer goes up five pixels a frame and stays on whole pixels;
    // the following has slipped 0.7 px below it, so each report, coming after the next frame
    // happened, is 0.7 px from its frame's foreseen place and fits none. The following is put
    // within the pixel the matching settles on, as the pointer source does. Frames taken to be
    // a pixel off: 29 of 40 before this was mended (the following started again only after
    // 30 misfits), 4 after.
    report_matching m;
    EXPECT_TRUE(report_arrived(m, 0.5, {500, 400}));
    desktop_point followed{500, 400 - 0.7};
    int off = 0;
    for (int i = 1; i <= 40; ++i) {
        const double when = 1 + i * 0.015;
        const double truth = 400 - 5 * i;
        if (frame_begins(m, when, followed))
            followed = within_pixel(followed, m.at);
        followed.y -= 5;
        if (frame_fed(m, when, followed) || take_lost(m))
            followed = within_pixel(followed, m.at);
        if (report_arrived(m, when + 0.021, {500, truth}) || take_lost(m))
            followed = within_pixel(followed, m.at);
        off += m.at.y != truth;
    }
    EXPECT_LE(off, 8);
}

TEST(ReportMatching, TheFollowedPlaceStaysInTheReportedPixel) {
    // Inside the pixel, where it rounds to that pixel.
    const desktop_point p = within_pixel({641.7, 398.2}, {641, 399});
    EXPECT_DOUBLE_EQ(p.x, 641.49);
    EXPECT_DOUBLE_EQ(p.y, 398.51);
    const desktop_point q = within_pixel({640.9, 399.1}, {641, 399});
    EXPECT_DOUBLE_EQ(q.x, 640.9);
    EXPECT_DOUBLE_EQ(q.y, 399.1);
}

} // namespace
} // namespace keyloom::wayland
