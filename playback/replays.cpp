// SPDX-License-Identifier: MIT
#include "playback/replays.hpp"

#include <algorithm>

namespace keyloom {

void request_stop(replays& r) {
    if (r.set_status)
        r.set_status(status::stop_requested);
    r.stop_playback.fetch_add(1, std::memory_order_acq_rel);
    if (r.wake)
        r.wake();
}

std::uint32_t current_stop(const replays& r) {
    return r.stop_playback.load(std::memory_order_acquire);
}

bool stopped_since(const replays& r, std::uint32_t seen) {
    return current_stop(r) != seen;
}

std::shared_ptr<worker_inputs> start_worker(replays& r, mouse_controller& mouse,
                                            keyboard_controller& keyboard) {
    auto inputs = std::make_shared<worker_inputs>(mouse, keyboard);
    // Under the list's lock, so that the status can't be overtaken by the idle of a worker
    // ending at the same time.
    const std::lock_guard lock(r.mutex);
    inputs->closed = r.closed; // no other thread knows `inputs` yet
    r.workers.push_back(inputs);
    if (r.set_status)
        r.set_status(status::playing);
    return inputs;
}

void finish_worker(replays& r, const std::shared_ptr<worker_inputs>& inputs) {
    {
        const std::lock_guard lock(inputs->mutex);
        release_held(*inputs);
    }
    const std::lock_guard lock(r.mutex);
    std::erase(r.workers, inputs);
    if (r.workers.empty() && r.set_status)
        r.set_status(status::idle);
}

void end_replays(replays& r) {
    const std::lock_guard lock(r.mutex);
    r.closed = true;
    for (const auto& inputs : r.workers) {
        const std::lock_guard worker_lock(inputs->mutex);
        inputs->closed = true;
        release_held(*inputs);
    }
}

} // namespace keyloom
