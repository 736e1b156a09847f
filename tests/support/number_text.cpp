// SPDX-License-Identifier: MIT
#include "tests/support/number_text.hpp"

#include <charconv>
#include <cmath>

namespace keyloom::testing {

// Integers come out bare. Doubles use to_chars's shortest round-trip form, with ".0" added when no
// point or exponent appears, so 2.0 gives "2.0" and 1e16 keeps its exponent. Infinities and NaN
// are left as to_chars writes them.
std::string number_text(number n) {
    if (const auto* i = std::get_if<std::int64_t>(&n))
        return std::to_string(*i);
    const double v = std::get<double>(n);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string text(buffer, result.ptr);
    if (std::isfinite(v) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace keyloom::testing
