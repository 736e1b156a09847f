// SPDX-License-Identifier: MIT
#include "platform/wayland/pointer_acceleration.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace keyloom::wayland {
namespace {

struct frame {
    std::uint64_t time_us;
    double dx;
    double dy;
};

// The motion in pixels, added up over the frames.
pixel_motion total(accel_config config, const std::vector<frame>& frames) {
    pointer_accel a = make_pointer_accel(config);
    pixel_motion sum;
    for (const frame& f : frames) {
        const pixel_motion m = accelerate(a, f.time_us, f.dx, f.dy);
        sum.dx += m.dx;
        sum.dy += m.dy;
    }
    return sum;
}

std::vector<frame> steady(std::uint64_t start, std::uint64_t gap, int count, double dx, double dy) {
    std::vector<frame> out;
    for (int i = 0; i < count; ++i)
        out.push_back({start + std::uint64_t(i) * gap, dx, dy});
    return out;
}

constexpr std::uint64_t second = 1'000'000;

// The figures are libinput's adaptive profile worked by hand: a speed v in units/ms gives
// 10v + 0.3 below 0.07, 1 up to the threshold 0.4, then 1 + 1.1 (v - 0.4) up to 2 (at speed
// setting 0); a frame's factor is Simpson's mean over the speeds from the frame before to it;
// the first frame after a pause is taken as spread over the whole second of the timeout.
TEST(PointerAcceleration, FollowsLibinputsProfiles) {
    const accel_config flat{accel_profile::flat, 0, 1000};
    const accel_config adaptive{};
    struct row {
        const char* name;
        accel_config config;
        std::vector<frame> frames;
        double dx;
        double dy;
    };
    // The second of two frames 10 ms apart: 10 units in 10.001 ms is 0.9999 units/ms.
    const double v2 = 10.0 / 10.001;
    const double v1 = 10.0 / 1000.001;
    const double second_factor =
        ((1 + 1.1 * (v2 - 0.4)) + (10 * v1 + 0.3) + 4 * (1 + 1.1 * ((v1 + v2) / 2 - 0.4))) / 6;
    const row rows[] = {
        // Measured under sway with accel_profile flat: 5 x (10, 0) moved the pointer 50 px.
        {"flat, as measured", flat, steady(5 * second, 8000, 5, 10, 0), 50, 0},
        {"flat, faster setting",
         {accel_profile::flat, 0.5, 1000},
         steady(5 * second, 8000, 5, 10, -4),
         75,
         -30},
        {"flat, slowest setting", {accel_profile::flat, -1, 1000}, {{5 * second, 100, 0}}, 0.5, 0},
        // 10 units over the second: 0.01 units/ms, factor 0.4; from speed 0 (0.3), the mean
        // (0.4 + 0.3 + 4 x 0.35) / 6 = 0.35.
        {"adaptive, first motion after a pause", adaptive, {{5 * second, 10, 0}}, 3.5, 0},
        {"adaptive, second motion", adaptive, steady(5 * second, 10'000, 2, 10, 0),
         3.5 + 10 * second_factor, 0},
        // A 2000 dpi mouse's counts are halves of a 1000 dpi one's: the 20 counts are the
        // first frame's 10 units.
        {"adaptive, 2000 dpi", {accel_profile::adaptive, 0, 2000}, {{5 * second, 20, 0}}, 3.5, 0},
    };
    for (const row& r : rows) {
        const pixel_motion m = total(r.config, r.frames);
        EXPECT_NEAR(m.dx, r.dx, 1e-6) << r.name;
        EXPECT_NEAR(m.dy, r.dy, 1e-6) << r.name;
    }
}

TEST(PointerAcceleration, FastMotionIsCappedAtTheMaximum) {
    // 50 units a millisecond, far past the plateau: once the speed before is as fast, the
    // factor is the cap, 2 at speed setting 0 and 3.5 at 1.
    for (const auto& [speed, cap] : {std::pair{0.0, 2.0}, std::pair{1.0, 3.5}}) {
        pointer_accel a = make_pointer_accel({accel_profile::adaptive, speed, 1000});
        pixel_motion last;
        for (const frame& f : steady(5 * second, 1000, 20, 50, 0))
            last = accelerate(a, f.time_us, f.dx, f.dy);
        EXPECT_DOUBLE_EQ(last.dx, 50 * cap) << speed;
    }
}

TEST(PointerAcceleration, TheSpeedIsTheLastFramesAlone) {
    // Slow, 1 unit each 50 ms, then one 10 ms after the last: a mouse's speed is that frame's
    // (0.1 units/ms), not one averaged over the slow ones before, as libinput does only for the
    // devices its quirks name.
    std::vector<frame> frames = steady(5 * second, 50'000, 10, 1, 0);
    frames.push_back({frames.back().time_us + 10'000, 1, 0});
    pointer_accel a = make_pointer_accel({});
    pixel_motion last;
    for (const frame& f : frames)
        last = accelerate(a, f.time_us, f.dx, f.dy);
    const double v = 1 / 10.001, before = 1 / 50.001;
    const double factor = (1 + (10 * before + 0.3) + 4 * (10 * (v + before) / 2 + 0.3)) / 6;
    EXPECT_NEAR(last.dx, factor, 1e-9);
}

TEST(PointerAcceleration, ATurnStartsTheSpeedAfresh) {
    // Fast to the right, then one frame left: its speed is its own (50 units in 1 ms), not the
    // right-going frames' too.
    pointer_accel a = make_pointer_accel({});
    for (const frame& f : steady(5 * second, 1000, 10, 50, 0))
        accelerate(a, f.time_us, f.dx, f.dy);
    const double before = a.last_velocity;
    const pixel_motion back = accelerate(a, 5 * second + 10'000, -50, 0);
    EXPECT_LT(back.dx, 0);
    // 50 units over 1 ms (and a microsecond): the speed of that frame alone.
    EXPECT_NEAR(a.last_velocity, 50.0 / 1001, 1e-9);
    EXPECT_GT(before, 0);
}

TEST(PointerAcceleration, LowResolutionMiceCountInTheirOwnUnits) {
    // 400 dpi: the threshold falls to 0.16 units/ms, the cap rises to 5. The first motion after a
    // pause: 10 units over the second, factor 0.4, mean 0.35, in the mouse's own units.
    const pixel_motion first = total({accel_profile::adaptive, 0, 400}, {{5 * second, 10, 0}});
    EXPECT_NEAR(first.dx, 3.5, 1e-6);
    // Fast: 40 units a millisecond is capped at 5, not 2.
    pointer_accel a = make_pointer_accel({accel_profile::adaptive, 0, 400});
    pixel_motion last;
    for (const frame& f : steady(5 * second, 1000, 20, 40, 0))
        last = accelerate(a, f.time_us, f.dx, f.dy);
    EXPECT_DOUBLE_EQ(last.dx, 200);
}

TEST(PointerAcceleration, ReadsUdevsMouseDpi) {
    struct row {
        const char* property;
        int dpi;
    };
    const row rows[] = {
        {"400@125", 400}, {"800@125 *1600@125 3200@125", 1600},
        {"1200", 1200},   {"", 0},
        {"none", 0},      {"*@125", 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(mouse_dpi_from(r.property), r.dpi) << r.property;
}

} // namespace
} // namespace keyloom::wayland
