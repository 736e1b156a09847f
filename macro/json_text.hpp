// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keyloom {

// The shortest decimal text that reads back as the same double, always with a decimal point
// or an exponent: 2.0, 0.5, -0.0, 0.0001, 1e-05, 9999999999999998.0, 1e+16, 1.5e+16.
// Exponent form is used below 1e-4 and from 1e16 on, with a sign and at least two digits.
// NaN and the infinities are written NaN, Infinity and -Infinity. The listener never reports
// them, but a file that holds them still shows what went wrong, and the JSON readers that
// know these words take them back.
std::string format_double(double value);
void append_double(std::string& out, double value);

void append_integer(std::string& out, std::int64_t value);

// Appends `utf8` as a JSON string in double quotes, in ASCII only: \" \\ \n \r \t \b \f,
// every other character below U+0020 or above U+007E as \u and four lower-case hex digits,
// a character beyond U+FFFF as its surrogate pair. The slash stays as it is. A byte that is
// not part of valid UTF-8 is written as U+FFFD; our own key and button texts never hold one.
void append_json_string(std::string& out, std::string_view utf8);

} // namespace keyloom
