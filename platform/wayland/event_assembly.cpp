// SPDX-License-Identifier: MIT
#include "platform/wayland/event_assembly.hpp"

#include <linux/input-event-codes.h>

#include <cstddef>

namespace keyloom::wayland {

namespace {

double fraction(int v, int min, int max) {
    const double span = double(max) - double(min) + 1;
    return span > 0 ? (double(v) - double(min)) / span : 0;
}

// The whole clicks a hi-res turn completes. A turn back the other way drops what was left of
// a click, as a click-stepped wheel would never have made it.
int take_fine(std::int32_t& pending, std::int32_t value) {
    if ((pending > 0 && value < 0) || (pending < 0 && value > 0))
        pending = 0;
    pending += value;
    const int clicks = pending / fine_wheel_click;
    pending -= clicks * fine_wheel_click;
    return clicks;
}

// Codes between the keyboard's keys and the mouse's buttons, and after the buttons up to the
// keys again, are touch, tool, joystick and pad codes: nothing a recording replays.
bool is_key_or_button(std::uint16_t code) {
    return code < BTN_MISC || (code >= BTN_MOUSE && code <= BTN_TASK) || code >= KEY_OK;
}

} // namespace

std::optional<input_frame> add_event(frame_builder& b, int device, const raw_event& e) {
    if (e.type == EV_SYN && e.code == SYN_DROPPED) {
        b.pending.clear();
        return std::nullopt;
    }
    if (e.type != EV_SYN || e.code != SYN_REPORT) {
        b.pending.push_back(e);
        return std::nullopt;
    }
    input_frame frame{device, e.when, std::move(b.pending)};
    b.pending.clear();
    return frame;
}

std::vector<input_frame> merge_frames(const std::vector<std::vector<input_frame>>& per_device) {
    std::vector<input_frame> out;
    std::vector<std::size_t> next(per_device.size(), 0);
    for (;;) {
        std::size_t best = per_device.size();
        for (std::size_t d = 0; d < per_device.size(); ++d) {
            if (next[d] >= per_device[d].size())
                continue;
            if (best == per_device.size() ||
                per_device[d][next[d]].when < per_device[best][next[best]].when)
                best = d;
        }
        if (best == per_device.size())
            return out;
        out.push_back(per_device[best][next[best]++]);
    }
}

frame_content read_frame(const device_traits& traits, device_reading& reading,
                         const input_frame& frame) {
    frame_content c;
    c.when = frame.when;
    std::optional<int> x, y;
    bool touch_began = false;
    for (const raw_event& e : frame.events) {
        switch (e.type) {
        case EV_REL:
            if (e.code == REL_X) {
                c.dx += e.value;
                c.moved = true;
            } else if (e.code == REL_Y) {
                c.dy += e.value;
                c.moved = true;
            } else if (e.code == REL_WHEEL && !traits.fine_wheel) {
                c.wheel_y += e.value;
            } else if (e.code == REL_HWHEEL && !traits.fine_hwheel) {
                c.wheel_x += e.value;
            } else if (e.code == REL_WHEEL_HI_RES && traits.fine_wheel) {
                c.wheel_y += take_fine(reading.fine_y, e.value);
            } else if (e.code == REL_HWHEEL_HI_RES && traits.fine_hwheel) {
                c.wheel_x += take_fine(reading.fine_x, e.value);
            }
            break;
        case EV_ABS:
            if (e.code == ABS_X)
                x = e.value;
            else if (e.code == ABS_Y)
                y = e.value;
            break;
        case EV_KEY:
            if (e.code == BTN_TOUCH) {
                touch_began = e.value == 1 && !reading.touching;
                reading.touching = e.value != 0;
            } else if (is_key_or_button(e.code)) {
                c.keys.push_back({e.code, e.value});
            }
            break;
        default:
            break;
        }
    }
    if (traits.absolute && (x || y)) {
        reading.x = x ? x : reading.x;
        reading.y = y ? y : reading.y;
        c.moved = true;
        c.absolute = true;
        c.fx = fraction(reading.x.value_or(traits.x_min), traits.x_min, traits.x_max);
        c.fy = fraction(reading.y.value_or(traits.y_min), traits.y_min, traits.y_max);
    } else if (traits.touchpad) {
        // A finger put down moves nothing: only its motion from there does.
        if (touch_began) {
            reading.x.reset();
            reading.y.reset();
        }
        if (reading.touching && !touch_began) {
            if (x && reading.x)
                c.dx = *x - *reading.x;
            if (y && reading.y)
                c.dy = *y - *reading.y;
            c.moved = c.dx != 0 || c.dy != 0;
        }
        reading.x = x ? x : reading.x;
        reading.y = y ? y : reading.y;
        if (!reading.touching) {
            reading.x.reset();
            reading.y.reset();
        }
    }
    return c;
}

} // namespace keyloom::wayland
