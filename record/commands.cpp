// SPDX-License-Identifier: MIT
#include "record/commands.hpp"

#include "macro/macro_writer.hpp"

#include <cstddef>
#include <exception>

namespace keyloom {
namespace {

bool is_press_of(const event_record& r, const button_press& p) {
    if (p.by == button_press::source::left_button)
        return r.type == event_type::click && r.pressed && r.button.kind == button_kind::left;
    if (p.by == button_press::source::key)
        return r.type == event_type::key_press && r.k == p.k;
    return false;
}

bool is_release_of(const event_record& r, const button_press& p) {
    if (p.by == button_press::source::left_button)
        return r.type == event_type::click && !r.pressed && r.button.kind == button_kind::left;
    if (p.by == button_press::source::key)
        return r.type == event_type::key_release && r.k == p.k;
    return false;
}

// What may come between the press that clicks the button and the click: the pointer moving,
// something let go, the key repeating. Anything else pressed means that press is not the
// button's, and the user's input isn't cut on a guess.
bool can_follow_press(const event_record& r, const button_press& p) {
    return r.type == event_type::move || r.type == event_type::key_release ||
           (r.type == event_type::click && !r.pressed) || is_press_of(r, p);
}

// Where the input that pressed the button begins: its last press in the list, or the list's
// end when that press isn't in it. A key held down repeats its press, so the hold begins at
// the first press since that key's last release.
std::size_t start_of_press(const std::vector<event_record>& events, const button_press& p) {
    const std::size_t none = events.size();
    std::size_t start = none;
    for (std::size_t i = events.size(); i-- > 0;) {
        if (is_press_of(events[i], p))
            start = i;
        else if (start != none && is_release_of(events[i], p))
            break;
        else if (start == none && !can_follow_press(events[i], p))
            return none;
    }
    return start;
}

} // namespace

void start_record(recording_state& state, double now) {
    {
        std::lock_guard lock(state.mutex);
        state.events = {};
        state.start_time = now;
    }
    // The release pairs with the callbacks' acquire: a callback that sees recording on also
    // sees the new list and start time.
    state.recording.store(true, std::memory_order_release);
    state.started_once = true;
    state.saved = false;
    if (state.set_status)
        state.set_status(status::recording);
}

void start_record(recording_state& state, double now, std::optional<error> problem) {
    if (problem) {
        if (state.show_error)
            state.show_error(*problem);
        return;
    }
    start_record(state, now);
}

void stop_record(recording_state& state, const std::filesystem::path& macro_path,
                 const button_press& pressed_by, const std::function<void()>& refresh_list) {
    const bool was_recording = state.recording.exchange(false, std::memory_order_acq_rel);
    if (!state.started_once || state.saved)
        return;
    {
        // The callbacks test recording again under the mutex, so once it has been held here no
        // record can join the list: from then on only this thread touches it, and the save
        // runs without the lock, never holding up the listener for the length of a write.
        std::lock_guard lock(state.mutex);
        // Only this press's own input can be in the list: once a recording has stopped, a
        // click in it is the user's.
        if (was_recording)
            state.events.erase(state.events.begin() + static_cast<std::ptrdiff_t>(
                                                          start_of_press(state.events, pressed_by)),
                               state.events.end());
    }
    bool failed = false;
    try {
        write_macro_file(macro_path, state.events);
    } catch (const std::exception&) {
        // Whatever kept the file from being written (the disk, the folder, memory), the
        // recording stays in memory for the next try.
        failed = true;
    }
    if (failed) {
        if (state.set_status)
            state.set_status(status::idle);
        if (state.show_error)
            state.show_error(error::save_failed);
        return;
    }
    state.saved = true;
    if (refresh_list)
        refresh_list();
    if (state.set_status)
        state.set_status(status::saved);
}

} // namespace keyloom
