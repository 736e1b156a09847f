// SPDX-License-Identifier: MIT
#include "platform/wayland/event_assembly.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>
#include <vector>

namespace keyloom::wayland {
namespace {

raw_event ev(double when, std::uint16_t type, std::uint16_t code, std::int32_t value) {
    return {when, type, code, value};
}
raw_event syn(double when) {
    return ev(when, EV_SYN, SYN_REPORT, 0);
}

// The frames one device's events close.
std::vector<input_frame> frames_of(int device, const std::vector<raw_event>& events) {
    // Each call uses a fresh builder, so no state carries over between tests.
    frame_builder b;
    std::vector<input_frame> out;
    for (const raw_event& e : events)
        if (auto f = add_event(b, device, e))
            out.push_back(std::move(*f));
    return out;
}

// The frames of one device are built. REL_X and REL_Y close at the first SYN_REPORT. KEY_A is
// discarded by the SYN_DROPPED that follows it. KEY_B closes alone at 2.5. KEY_C never sees a
// SYN_REPORT, so it makes no frame.
TEST(EventAssembly, FramesCloseAtSynReportAndDropWhatSynDroppedCut) {
    const auto frames =
        frames_of(3, {ev(1.0, EV_REL, REL_X, 4), ev(1.0, EV_REL, REL_Y, -2), syn(1.0),
                      ev(2.0, EV_KEY, KEY_A, 1), ev(2.0, EV_SYN, SYN_DROPPED, 0),
                      ev(2.5, EV_KEY, KEY_B, 1), syn(2.5), ev(3.0, EV_KEY, KEY_C, 1)});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].device, 3);
    EXPECT_EQ(frames[0].events.size(), 2u);
    ASSERT_EQ(frames[1].events.size(), 1u) << "the frame cut by SYN_DROPPED was kept";
    EXPECT_EQ(frames[1].events[0].code, KEY_B);
    EXPECT_DOUBLE_EQ(frames[1].when, 2.5);
}

// Frames of several devices as (device, time); the merged stream as "device@time".
struct merge_row {
    const char* what;
    std::vector<std::vector<double>> stamps; // per device
    std::vector<std::string> order;
};

TEST(EventAssembly, DevicesMergeByTimeStampEachKeepingItsOrder) {
    // Merging takes whichever device's next frame has the earliest stamp, and ties go to the lower
    // device index. Each device's frames are taken in order, never sorted: for {5, 3} and {4}, the
    // heads 5 and 4 give 4 first, then 5, then 3.
    const merge_row rows[] = {
        {"interleaved", {{1, 3, 5}, {2, 4}}, {"0@1", "1@2", "0@3", "1@4", "0@5"}},
        {"one device's all first", {{7, 8}, {1, 2}}, {"1@1", "1@2", "0@7", "0@8"}},
        {"the same stamp: the device listed first", {{2}, {2}, {1}}, {"2@1", "0@2", "1@2"}},
        {"a device's own stamps out of order stay in its order",
         {{5, 3}, {4}},
         {"1@4", "0@5", "0@3"}},
        {"a device with nothing", {{}, {1}}, {"1@1"}},
    };
    for (const merge_row& row : rows) {
        std::vector<std::vector<input_frame>> per_device;
        for (std::size_t d = 0; d < row.stamps.size(); ++d) {
            per_device.emplace_back();
            for (double t : row.stamps[d])
                per_device.back().push_back({static_cast<int>(d), t, {}});
        }
        std::vector<std::string> got;
        for (const input_frame& f : merge_frames(per_device))
            got.push_back(std::to_string(f.device) + "@" + std::to_string(int(f.when)));
        EXPECT_EQ(got, row.order) << row.what;
    }
}

// Each frame comes from device 0 at time 1.0. The reading passed in keeps its state from one call
// to the next.
frame_content read(const device_traits& t, device_reading& r, std::vector<raw_event> events) {
    return read_frame(t, r, {0, 1.0, std::move(events)});
}

TEST(EventAssembly, WheelClicksCoarseOrFineNeverBoth) {
    struct row {
        const char* what;
        bool fine;
        std::vector<std::vector<std::int32_t>> frames; // per frame: REL_WHEEL_HI_RES values
        std::vector<int> clicks;                       // per frame
    };
    // In the rows, one click is 120 fine units. In the second row, 40 + 40 + 40 reaches 120 at the
    // third frame, and 60 + 60 reaches it at the fifth. In the third row, −30 after 90 drops the
    // 90, and −30 − 90 = −120 gives −1.
    const row rows[] = {
        {"one click a 120", true, {{120}, {-240}}, {1, -2}},
        {"fractions add up to clicks", true, {{40}, {40}, {40}, {60}, {60}}, {0, 0, 1, 0, 1}},
        {"turning back drops what was left of the other way",
         true,
         {{90}, {-30}, {-90}},
         {0, 0, -1}},
        {"without hi-res the coarse events count", false, {{2}, {-1}}, {2, -1}},
    };
    for (const row& r : rows) {
        device_traits t;
        t.fine_wheel = r.fine;
        device_reading reading;
        std::vector<int> got;
        for (const auto& values : r.frames) {
            std::vector<raw_event> events;
            for (std::int32_t v : values) {
                // A hi-res device sends the coarse event beside the fine one: it must not count.
                events.push_back(ev(1, EV_REL, r.fine ? REL_WHEEL_HI_RES : REL_WHEEL, v));
                // The coarse event is added only when v is a whole number of clicks, the way a
                // real device reports it, for example REL_WHEEL 1 beside 120.
                if (r.fine && v % fine_wheel_click == 0)
                    events.push_back(ev(1, EV_REL, REL_WHEEL, v / fine_wheel_click));
            }
            got.push_back(read(t, reading, events).wheel_y);
        }
        EXPECT_EQ(got, r.clicks) << r.what;
    }
}

TEST(EventAssembly, MotionKeysAndButtons) {
    // Default traits describe a relative mouse.
    device_traits mouse;
    device_reading r;
    const frame_content c =
        read(mouse, r,
             {ev(1, EV_REL, REL_X, 3), ev(1, EV_REL, REL_Y, -4), ev(1, EV_KEY, BTN_LEFT, 1),
              ev(1, EV_REL, REL_HWHEEL, -1), ev(1, EV_KEY, BTN_SIDE, 0)});
    EXPECT_TRUE(c.moved);
    EXPECT_FALSE(c.absolute);
    EXPECT_EQ(c.dx, 3);
    EXPECT_EQ(c.dy, -4);
    EXPECT_EQ(c.wheel_x, -1);
    // Keys keep their frame order, and a release such as BTN_SIDE with value 0 is kept as well.
    ASSERT_EQ(c.keys.size(), 2u);
    EXPECT_EQ(c.keys[0].code, BTN_LEFT);
    EXPECT_EQ(c.keys[1].code, BTN_SIDE);
    // A frame with only a key press does not count as motion.
    EXPECT_FALSE(read(mouse, r, {ev(1, EV_KEY, KEY_A, 1)}).moved);
}

TEST(EventAssembly, AbsolutePlaceKeepsTheAxisThatDidNotChange) {
    device_traits tablet;
    tablet.absolute = true;
    tablet.x_max = 32767;
    tablet.y_max = 32767;
    device_reading r;
    // The reading already holds a y position, so a frame that changes only x must keep y at the
    // middle.
    r.x = 0;
    r.y = 16384;
    const frame_content c = read(tablet, r, {ev(1, EV_ABS, ABS_X, 8192)});
    EXPECT_TRUE(c.moved && c.absolute);
    EXPECT_DOUBLE_EQ(c.fx, 0.25);
    EXPECT_DOUBLE_EQ(c.fy, 0.5);
    // A button alone on an absolute device does not count as motion.
    EXPECT_FALSE(read(tablet, r, {ev(1, EV_KEY, BTN_LEFT, 1)}).moved);
}

TEST(EventAssembly, TouchpadMovesByTheFingersMotionOnly) {
    device_traits pad;
    pad.touchpad = true;
    // The finger moves by 10 and −5, then by 2 and 0. When the finger comes down, whether first or
    // after a lift, there is no motion, so there is no jump to 900. BTN_TOUCH and BTN_TOOL_FINGER
    // appear in no key list; only BTN_LEFT does.
    pad.x_max = pad.y_max = 1000;
    device_reading r;
    // The finger comes down at (100, 100): no motion; then moves; lifts; comes down elsewhere.
    const std::vector<std::vector<raw_event>> frames = {
        {ev(1, EV_KEY, BTN_TOUCH, 1), ev(1, EV_KEY, BTN_TOOL_FINGER, 1), ev(1, EV_ABS, ABS_X, 100),
         ev(1, EV_ABS, ABS_Y, 100)},
        {ev(1, EV_ABS, ABS_X, 110), ev(1, EV_ABS, ABS_Y, 95)},
        {ev(1, EV_ABS, ABS_X, 112)},
        {ev(1, EV_KEY, BTN_TOUCH, 0), ev(1, EV_KEY, BTN_TOOL_FINGER, 0)},
        {ev(1, EV_KEY, BTN_TOUCH, 1), ev(1, EV_ABS, ABS_X, 900), ev(1, EV_ABS, ABS_Y, 900)},
        {ev(1, EV_ABS, ABS_Y, 901), ev(1, EV_KEY, BTN_LEFT, 1)},
    };
    std::vector<std::string> got;
    for (const auto& f : frames) {
        const frame_content c = read(pad, r, f);
        got.push_back(c.moved ? std::to_string(int(c.dx)) + "," + std::to_string(int(c.dy)) : "-");
        // Only the first key of a frame is recorded, and this is enough because at most one key is
        // expected per frame.
        if (!c.keys.empty())
            got.back() += " key " + std::to_string(c.keys[0].code);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"-", "10,-5", "2,0", "-", "-",
                                             "0,1 key " + std::to_string(BTN_LEFT)}));
}

} // namespace
} // namespace keyloom::wayland
