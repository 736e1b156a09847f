// SPDX-License-Identifier: MIT
#pragma once

#include "input/button.hpp"
#include "input/key.hpp"
#include "input/number.hpp"
#include "platform/input_synthesizer.hpp"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace keyloom {

// A key or mouse button that a worker pressed and hasn't released yet.
struct held_input {
    bool is_key = false;
    key k;               // when is_key
    mouse_button button; // otherwise
    friend bool operator==(const held_input&, const held_input&) = default;
};

// One worker's way to the synthesizers. Every injection goes through here so that the keys and
// buttons left down when the worker ends, for whatever reason, can be let go again; and so that
// once the program closes, an abandoned worker can inject nothing more.
struct worker_inputs {
    worker_inputs(mouse_controller& m, keyboard_controller& k) : mouse(m), keyboard(k) {}
    mouse_controller& mouse;
    keyboard_controller& keyboard;
    std::mutex mutex;
    bool closed = false;          // guarded by mutex
    std::vector<held_input> held; // guarded by mutex; in the order pressed
};

// Thrown by an injection once the program is ending (end_replays()).
struct playback_closed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Lets go of everything the worker holds, last pressed first; a failing release doesn't keep
// the others held. Under inputs.mutex.
void release_held(worker_inputs& inputs);

void inject_position(worker_inputs& inputs, number x, number y);
void inject_button(worker_inputs& inputs, mouse_button button, bool pressed);
void inject_scroll(worker_inputs& inputs, number dx, number dy);
// A press of a key or button this worker already holds lets it go first: a second press of a
// key that is down would be lost, and the key would stay down. Throws what the keyboard
// throws (key_refused for a key it can't type).
void inject_key(worker_inputs& inputs, const key& k, bool pressed);

} // namespace keyloom
