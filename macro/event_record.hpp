// SPDX-License-Identifier: MIT
#pragma once

#include "input/button.hpp"
#include "input/key.hpp"
#include "input/number.hpp"

#include <cstdint>

namespace keyloom {

enum class event_type : std::uint8_t { move, click, scroll, key_press, key_release };

// One captured input event. Which members are meaningful depends on `type`; the writer emits
// exactly the members of that type, in the file's fixed order.
struct event_record {
    event_type type = event_type::move;
    bool pressed = false; // click
    mouse_button button;  // click
    key k;                // key_press, key_release
    double time = 0.0;    // seconds since the recording started
    number x{}, y{};      // move, click
    number dx{}, dy{};    // scroll
};

} // namespace keyloom
