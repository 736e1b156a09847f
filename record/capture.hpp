// SPDX-License-Identifier: MIT
#pragma once

#include "input/button.hpp"
#include "input/key.hpp"
#include "input/number.hpp"
#include "record/recording_state.hpp"

namespace keyloom {

// The capture callbacks, called on the listener's thread for every global input event,
// recording or not. `when` is the moment the input happened, on the monotonic clock.
void on_move(recording_state& state, double when, number x, number y);
void on_click(recording_state& state, double when, number x, number y, mouse_button button,
              bool pressed);
void on_scroll(recording_state& state, double when, number x, number y, number dx, number dy);
void on_press(recording_state& state, double when, key k);
void on_release(recording_state& state, double when, key k);

// Seconds from the start of the recording to `when`. Caller holds state.mutex.
double get_time(const recording_state& state, double when);

} // namespace keyloom
