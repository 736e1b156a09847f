// SPDX-License-Identifier: MIT
#pragma once

#include "input/button.hpp"
#include "input/key.hpp"
#include "input/number.hpp"
#include "platform/status.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace keyloom {

// Where global input goes. `when` is the moment the input happened, in seconds on the clock of
// monotonic_now() (platform/clock.hpp), taken as close to the hardware as the platform allows.
// All five are called on the listener's one thread, in the true order of the input.
struct listener_callbacks {
    std::function<void(double when, number x, number y)> on_move;
    std::function<void(double when, number x, number y, mouse_button b, bool pressed)> on_click;
    std::function<void(double when, number x, number y, number dx, number dy)> on_scroll;
    std::function<void(double when, key k)> on_press;
    std::function<void(double when, key k)> on_release;
};

// Listens to the whole desktop's mouse and keyboard on a thread of its own from construction
// until destruction; the destructor stops and joins that thread.
class input_listener {
public:
    virtual ~input_listener() = default;
    // Returns once every input event the system had seen before the call has been handed to
    // the callbacks, so a recording cut made right after it misses nothing that came before.
    virtual void flush() = 0;
    // Why a recording made now would miss input the user gives, if it would (a device the
    // listener may not read); the program then refuses to record. Any thread.
    virtual std::optional<error> recording_problem() const { return std::nullopt; }
};

// Throws std::runtime_error when the platform refuses global listening.
std::unique_ptr<input_listener> start_input_listener(listener_callbacks callbacks);

} // namespace keyloom
