// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <variant>

namespace keyloom {

// A value as the input listener reported it: integer pixels and wheel clicks stay integers in
// the macro file, fractional ones (fine wheels, scaled screens) stay fractional.
using number = std::variant<std::int64_t, double>;

inline double to_double(const number& n) {
    return std::visit([](auto v) { return static_cast<double>(v); }, n);
}

} // namespace keyloom
