// SPDX-License-Identifier: MIT
#pragma once

#include "platform/wayland/desktop_area.hpp"
#include "platform/wayland/pointer_acceleration.hpp"
#include "platform/wayland/pointer_position.hpp"

#include <cstdint>
#include <deque>
#include <vector>

namespace keyloom::wayland {

// The pointer followed from the motion, as a compositor that moves it by libinput's
// acceleration and keeps it on its outputs does (wlroots: to the nearest point of the nearest
// output), from a place known for sure: an anchor, a moment Keyloom's own window saw the
// pointer, which the compositor stamps with its milliseconds.
struct pointer_follower {
    struct step {
        std::uint64_t time_us = 0;
        pixel_motion motion; // accelerated
        desktop_point after;
    };
    std::vector<desktop_rect> outputs; // none: nowhere to keep it in
    pointer_accel accel = make_pointer_accel({});
    desktop_point at;
    desktop_point before_steps; // where the oldest step kept began
    std::deque<step> steps;     // the last few seconds, to go over again after a late anchor
};

pointer_follower make_pointer_follower(std::vector<desktop_rect> outputs, accel_config config,
                                       desktop_point start);

// The place nearest to `p` that is on an output.
desktop_point keep_on_outputs(const std::vector<desktop_rect>& outputs, desktop_point p);

void follow_relative(pointer_follower& f, std::uint64_t time_us, double dx, double dy);
// A place the device put the pointer at.
void follow_absolute(pointer_follower& f, std::uint64_t time_us, desktop_point p);

// The pointer was at `p` as of the compositor's `time_ms` (the kernel's time cut to
// milliseconds): the motion since then is gone over again from there. Of the frames within
// that millisecond, the anchor is taken to follow those that bring the pointer nearest to it.
void anchor_at(pointer_follower& f, std::uint64_t time_ms, desktop_point p);

} // namespace keyloom::wayland
