// SPDX-License-Identifier: MIT
#include "playback/wheel_steps.hpp"

#include <algorithm>
#include <cmath>

namespace keyloom {

wheel_steps split_wheel(const number& amount) {
    if (const auto* i = std::get_if<std::int64_t>(&amount)) {
        const std::int64_t n = std::clamp(*i, -max_wheel_clicks, max_wheel_clicks);
        // An integer never leaves a fraction: -3 gives three steps of -1 and a rest of zero.
        return {n < 0 ? -n : n, std::int64_t{n < 0 ? -1 : 1}, std::int64_t{0}};
    }
    const double v = std::get<double>(amount);
    if (!std::isfinite(v))
        return {0, 0.0, v};
    const auto limit = static_cast<double>(max_wheel_clicks);
    const double held = std::clamp(v, -limit, limit);
    // 2.7 gives two steps of +1 and a rest of about 0.7, and -2.7 two of -1 and about -0.7, so the
    // rest keeps the amount's sign.
    const double whole = std::trunc(held);
    return {static_cast<std::int64_t>(std::fabs(whole)), held < 0 ? -1.0 : 1.0, held - whole};
}

bool is_zero(const number& n) {
    return std::visit([](auto v) { return v == 0; }, n);
}

} // namespace keyloom
