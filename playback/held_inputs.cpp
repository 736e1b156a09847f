// SPDX-License-Identifier: MIT
#include "playback/held_inputs.hpp"

#include <algorithm>

namespace keyloom {
namespace {

void check_open(const worker_inputs& inputs) {
    if (inputs.closed)
        throw playback_closed("the program is closing");
}

bool is_held(const worker_inputs& inputs, const held_input& input) {
    return std::find(inputs.held.begin(), inputs.held.end(), input) != inputs.held.end();
}

void note(worker_inputs& inputs, const held_input& input, bool pressed) {
    std::erase(inputs.held, input);
    if (pressed)
        inputs.held.push_back(input);
}

} // namespace

void release_held(worker_inputs& inputs) {
    while (!inputs.held.empty()) {
        const held_input input = inputs.held.back();
        inputs.held.pop_back();
        try {
            if (input.is_key)
                inputs.keyboard.release(input.k);
            else
                inputs.mouse.release(input.button);
        } catch (...) {
            // A release the platform refuses must not keep the others held.
        }
    }
}

void inject_position(worker_inputs& inputs, number x, number y) {
    const std::lock_guard lock(inputs.mutex);
    check_open(inputs);
    inputs.mouse.set_position(x, y);
}

void inject_button(worker_inputs& inputs, mouse_button button, bool pressed) {
    const std::lock_guard lock(inputs.mutex);
    check_open(inputs);
    const held_input input{false, key{}, button};
    if (pressed && is_held(inputs, input)) {
        inputs.mouse.release(button);
        note(inputs, input, false);
    }
    if (pressed)
        inputs.mouse.press(button);
    else
        inputs.mouse.release(button);
    note(inputs, input, pressed);
}

void inject_scroll(worker_inputs& inputs, number dx, number dy) {
    const std::lock_guard lock(inputs.mutex);
    check_open(inputs);
    inputs.mouse.scroll(dx, dy);
}

void inject_key(worker_inputs& inputs, const key& k, bool pressed) {
    const std::lock_guard lock(inputs.mutex);
    check_open(inputs);
    const held_input input{true, k, {}};
    if (pressed && is_held(inputs, input)) {
        inputs.keyboard.release(k);
        note(inputs, input, false);
    }
    if (pressed)
        inputs.keyboard.press(k);
    else
        inputs.keyboard.release(k);
    note(inputs, input, pressed);
}

} // namespace keyloom
