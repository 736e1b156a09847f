// SPDX-License-Identifier: MIT
#pragma once

#include "input/button.hpp"
#include "input/key.hpp"
#include "input/number.hpp"

#include <memory>
#include <stdexcept>

namespace keyloom {

// Synthetic input for playback. Every operation may be called from several threads at once;
// their injections then interleave. Failures are thrown.
class mouse_controller {
public:
    virtual ~mouse_controller() = default;
    // Screen coordinates, the same the listener reports.
    virtual void set_position(number x, number y) = 0;
    // A button the platform can't press as such is taken as the right button: on X11 one beyond
    // the pointer's buttons, on Windows every numbered one (its listener reports none).
    virtual void press(mouse_button b) = 0;
    virtual void release(mouse_button b) = 0;
    // Wheel amounts in the units the listener reports; dy > 0 is up, dx > 0 is right.
    virtual void scroll(number dx, number dy) = 0;
};

struct key_refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class keyboard_controller {
public:
    virtual ~keyboard_controller() = default;
    // Throw key_refused for a key that can't be typed on this system.
    virtual void press(const key& k) = 0;
    virtual void release(const key& k) = 0;
    // Leaves the keyboard as it was found (on X11, gives back the keycodes borrowed for
    // characters the layout lacks). For the end of the program, once nothing injects any more.
    virtual void restore() {}
};

std::unique_ptr<mouse_controller> make_mouse_controller();
std::unique_ptr<keyboard_controller> make_keyboard_controller();

} // namespace keyloom
