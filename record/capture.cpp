// SPDX-License-Identifier: MIT
#include "record/capture.hpp"

#include <utility>

namespace keyloom {
namespace {

void append(recording_state& state, double when, event_record record) {
    if (!state.recording.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(state.mutex);
    // Tested again under the lock: a stop that already holds it has cut the list.
    if (!state.recording.load(std::memory_order_relaxed))
        return;
    record.time = get_time(state, when);
    state.events.push_back(std::move(record));
}

} // namespace

double get_time(const recording_state& state, double when) {
    return when - state.start_time;
}

void on_move(recording_state& state, double when, number x, number y) {
    event_record r;
    r.type = event_type::move;
    r.x = x;
    r.y = y;
    append(state, when, r);
}

void on_click(recording_state& state, double when, number x, number y, mouse_button button,
              bool pressed) {
    event_record r;
    r.type = event_type::click;
    r.x = x;
    r.y = y;
    r.button = button;
    r.pressed = pressed;
    append(state, when, r);
}

void on_scroll(recording_state& state, double when, number /*x*/, number /*y*/, number dx,
               number dy) {
    // Wheel turns replay wherever the pointer is, so the position is not kept.
    event_record r;
    r.type = event_type::scroll;
    r.dx = dx;
    r.dy = dy;
    append(state, when, r);
}

void on_press(recording_state& state, double when, key k) {
    // F12 is the stop hotkey before it is a key: it is never recorded, recording or not.
    if (k == key::named(named_key::f12)) {
        if (state.request_stop)
            state.request_stop();
        return;
    }
    event_record r;
    r.type = event_type::key_press;
    r.k = k;
    append(state, when, r);
}

void on_release(recording_state& state, double when, key k) {
    event_record r;
    r.type = event_type::key_release;
    r.k = k;
    append(state, when, r);
}

} // namespace keyloom
