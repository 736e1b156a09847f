// SPDX-License-Identifier: MIT
#pragma once

namespace keyloom::wayland {

// One wheel axis of the virtual pointer. It turns in whole clicks (REL_WHEEL, what older
// readers take) and in 120ths of one (REL_WHEEL_HI_RES, what libinput takes where the device
// has it); each keeps the fraction it could not send, so fine-wheel amounts add up as they do
// on X11 and the two never drift apart by a click.
struct wheel_axis {
    double clicks = 0; // not yet sent, in clicks
    double fine = 0;   // not yet sent, in 120ths
};

struct wheel_turn {
    long clicks = 0;
    long fine = 0; // 120 a click
};

// What to send for `amount` clicks (positive: up, or right) given what is still pending. At
// most max_pending_clicks are ever pending, so a damaged file can't pile up a backlog.
wheel_turn take_wheel(wheel_axis& axis, double amount);

inline constexpr double max_pending_clicks = 10'000;
inline constexpr long fine_per_click = 120;

} // namespace keyloom::wayland
