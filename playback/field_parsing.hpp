// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace keyloom {

// The repeat count from its field: an optionally signed whole number in any Unicode decimal
// digits, with any Unicode white space around it. A count beyond the int64 range is held at
// the int64 limit of its sign. Nothing for text that isn't such a number.
std::optional<std::int64_t> parse_repeat(std::string_view utf8);

// The speed from its field: optionally signed decimal digits (any Unicode decimal digits) with
// an optional decimal point and exponent, or "inf"/"infinity" in any case, with any Unicode
// white space around. A value too large for a double becomes an infinity, one too small zero.
// Nothing for text that isn't such a number, "nan" included.
std::optional<double> parse_speed(std::string_view utf8);

} // namespace keyloom
