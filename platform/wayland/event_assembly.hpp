// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// How the kernel's events become what a recording holds: each device's events gathered into
// the frames its SYN_REPORTs close, the frames of all devices put in the order of their time
// stamps, and each frame read as a motion, keys and buttons, and wheel clicks.
namespace keyloom::wayland {

// One event as the kernel reported it; `when` on the monotonic clock.
struct raw_event {
    double when = 0;
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
};

// A device's events up to its SYN_REPORT, which is not among them; `when` is the report's.
struct input_frame {
    int device = 0;
    double when = 0;
    std::vector<raw_event> events;
};

// The events of one device since its last SYN_REPORT.
struct frame_builder {
    std::vector<raw_event> pending;
};

// Takes one event of `device`; the frame it closes, at a SYN_REPORT. A SYN_DROPPED throws the
// unfinished frame away: the kernel lost part of it, and libevdev's state sync follows.
std::optional<input_frame> add_event(frame_builder& b, int device, const raw_event& e);

// The frames several devices had, each device's in the order read, as one stream ordered by
// time stamp. A device's own frames keep their order whatever their stamps; of frames stamped
// alike, the one listed first comes first.
std::vector<input_frame> merge_frames(const std::vector<std::vector<input_frame>>& per_device);

// What a device is, for reading its frames.
struct device_traits {
    // Reports ABS_X/ABS_Y as a place (a tablet, a virtual machine's pointer) over these ranges.
    bool absolute = false;
    // Reports ABS_X/ABS_Y as a finger's place, moving the pointer by the finger's motion.
    bool touchpad = false;
    int x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    // Has REL_WHEEL_HI_RES / REL_HWHEEL_HI_RES: those alone count, the coarse ones only
    // repeat them.
    bool fine_wheel = false;
    bool fine_hwheel = false;
};

// What reading a device's frames keeps between them.
struct device_reading {
    std::optional<int> x, y;             // the last place, for absolute devices and touchpads
    bool touching = false;               // a touchpad's finger is down
    std::int32_t fine_y = 0, fine_x = 0; // hi-res wheel turned since the last whole click
};

struct key_change {
    std::uint16_t code = 0; // a key or a button
    std::int32_t value = 0; // 0 released, 1 pressed, 2 the kernel's auto-repeat
};

// One frame, read.
struct frame_content {
    double when = 0;
    bool moved = false; // relative motion (dx, dy), or an absolute place (fx, fy)
    bool absolute = false;
    double dx = 0, dy = 0;        // the device's own units
    double fx = 0, fy = 0;        // 0 to 1 across the device's range
    std::vector<key_change> keys; // in the frame's order
    int wheel_x = 0;              // whole clicks: right positive
    int wheel_y = 0;              //               up positive
};

// Reads one frame of a device; touch and tool codes (BTN_TOUCH, BTN_TOOL_*) are taken in, not
// passed on as keys.
frame_content read_frame(const device_traits& traits, device_reading& reading,
                         const input_frame& frame);

// 120ths of a click a hi-res wheel turns by for one click.
inline constexpr std::int32_t fine_wheel_click = 120;

} // namespace keyloom::wayland
