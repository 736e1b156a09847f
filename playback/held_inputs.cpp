// SPDX-License-Identifier: MIT
#include "playback/held_inputs.hpp"

#include <algorithm>

namespace keyloom {
namespace {

struct worker_registry {
    std::mutex mutex;
    bool closed = false;                                 // guarded by mutex
    std::vector<std::shared_ptr<worker_inputs>> workers; // guarded by mutex
};

// Workers are never joined and may still run while the program exits, so the registry is
// never destroyed.
worker_registry& registry() {
    static worker_registry& instance = *new worker_registry;
    return instance;
}

void check_open(const worker_inputs& inputs) {
    if (inputs.closed)
        throw playback_closed("the program is closing");
}

// Lets go of everything, last pressed first. A failing release must not keep the others held.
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
        }
    }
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

std::shared_ptr<worker_inputs> register_worker_inputs(mouse_controller& mouse,
                                                      keyboard_controller& keyboard,
                                                      const std::function<void()>& announce) {
    auto inputs = std::make_shared<worker_inputs>(mouse, keyboard);
    worker_registry& r = registry();
    const std::lock_guard lock(r.mutex);
    inputs->closed = r.closed; // no other thread knows `inputs` yet
    r.workers.push_back(inputs);
    if (announce)
        announce();
    return inputs;
}

void finish_worker_inputs(const std::shared_ptr<worker_inputs>& inputs,
                          const std::function<void()>& on_last) {
    {
        const std::lock_guard lock(inputs->mutex);
        release_held(*inputs);
    }
    worker_registry& r = registry();
    const std::lock_guard lock(r.mutex);
    std::erase(r.workers, inputs);
    if (r.workers.empty() && on_last)
        on_last();
}

void release_all_held_inputs() {
    worker_registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.closed = true;
    for (const auto& inputs : r.workers) {
        const std::lock_guard worker_lock(inputs->mutex);
        inputs->closed = true;
        release_held(*inputs);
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
