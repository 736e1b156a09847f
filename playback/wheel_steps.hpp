// SPDX-License-Identifier: MIT
#pragma once

#include "input/number.hpp"

#include <cstdint>

namespace keyloom {

// Wheel clicks one scroll record may inject: a damaged file can't make one record scroll for
// minutes.
inline constexpr std::int64_t max_wheel_clicks = 10'000;

// One axis of a scroll record as the replay injects it: `whole` steps of `unit` (one click, +1
// or -1), then `rest` unless it is zero (a fine wheel's fraction, which the synthesizer adds up
// with later ones). The stop is looked at between steps, so F12 ends a long scroll at once.
struct wheel_steps {
    std::int64_t whole = 0;
    number unit = std::int64_t{0};
    number rest = std::int64_t{0};
};

// Integers give integer steps, fractions fractional ones, so the synthesizer sees the same kind
// of number the file holds; the amount is held within max_wheel_clicks. A number that isn't
// finite is left whole in `rest`, for the synthesizer to refuse.
wheel_steps split_wheel(const number& amount);

bool is_zero(const number& n);

} // namespace keyloom
