// SPDX-License-Identifier: MIT
#pragma once

#include "input/number.hpp"

#include <string>

namespace keyloom::testing {

// "12", "0.5", "-3.0": integers bare, doubles in their shortest form with a point.
std::string number_text(number n);

} // namespace keyloom::testing
