// SPDX-License-Identifier: MIT
#include "platform/wayland/wheel_amounts.hpp"

#include <algorithm>
#include <cmath>

namespace keyloom::wayland {

namespace {

// Takes the whole part out of `pending`; what is a rounding error away from a whole number
// counts as that number (three thirds make one).
long take_whole(double& pending, double limit) {
    pending = std::clamp(pending, -limit, limit);
    const double whole = std::trunc(pending + std::copysign(1e-9, pending));
    pending -= whole;
    if (std::fabs(pending) < 1e-9)
        pending = 0;
    return static_cast<long>(whole);
}

} // namespace

wheel_turn take_wheel(wheel_axis& axis, double amount) {
    axis.clicks += amount;
    axis.fine += amount * fine_per_click;
    wheel_turn turn;
    turn.clicks = take_whole(axis.clicks, max_pending_clicks);
    turn.fine = take_whole(axis.fine, max_pending_clicks * fine_per_click);
    return turn;
}

} // namespace keyloom::wayland
