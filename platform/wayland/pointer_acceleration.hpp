// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace keyloom::wayland {

// How a compositor that leaves pointer acceleration to libinput turns a mouse's counts into
// pixels: libinput's flat and adaptive profiles (as libinput 1.22 has them), so that the
// pointer can be followed where the compositor doesn't say where it is.
enum class accel_profile : unsigned char { flat, adaptive };

struct accel_config {
    accel_profile profile = accel_profile::adaptive;
    double speed = 0; // -1 to 1, the compositor's accel_speed
    int dpi = 1000;   // the mouse's resolution (udev's MOUSE_DPI), libinput's 1000 without one
};

// What the adaptive profile remembers of the motion before: the speed is that of the frame
// before, unless it went another way or a second ago. (libinput keeps 16 and averages over
// those alike for the few devices its quirks ask it for; for mice it keeps these two.)
struct accel_tracker {
    double dx = 0;
    double dy = 0;
    std::uint64_t time = 0; // µs
    unsigned direction = 0;
};

struct pointer_accel {
    accel_config config;
    std::array<accel_tracker, 2> trackers{};
    unsigned current = 0;
    double last_velocity = 0; // units/µs
};

pointer_accel make_pointer_accel(accel_config config);

struct pixel_motion {
    double dx = 0;
    double dy = 0;
};

// One frame of the mouse's motion (counts), at `time_us` on the kernel's clock, in the
// desktop's pixels as the compositor moves its pointer.
pixel_motion accelerate(pointer_accel& accel, std::uint64_t time_us, double dx, double dy);

// The resolution udev's MOUSE_DPI property gives ("400@125", or "800@125 *1600@125" for a
// mouse with several, the default starred), 0 when it tells none.
int mouse_dpi_from(std::string_view property);

} // namespace keyloom::wayland
