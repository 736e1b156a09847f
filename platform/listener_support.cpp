// SPDX-License-Identifier: MIT
#include "platform/listener_support.hpp"

#include <algorithm>

namespace keyloom {

std::optional<key> take_press_name(pressed_names& names, held_key k) {
    auto it = names.held.find(k);
    if (it == names.held.end()) {
        // The first press of the code, by its detail.
        it = names.held.lower_bound(held_key{k.code, 0});
        if (it == names.held.end() || it->first.code != k.code)
            return std::nullopt;
    }
    const key name = it->second;
    names.held.erase(it);
    return name;
}

void note_press(pressed_names& names, held_key k, key name) {
    names.held.insert_or_assign(k, name);
}

std::uint64_t take_ticket(flush_tickets& t) {
    return t.taken.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void pass_marker(flush_tickets& t, std::uint64_t ticket) {
    t.passed_here = std::max(t.passed_here, ticket);
    {
        const std::lock_guard lock(t.mutex);
        t.passed = t.passed_here;
    }
    t.changed.notify_all();
}

void pass_next_marker(flush_tickets& t) {
    pass_marker(t, t.passed_here + 1);
}

void note_event(flush_tickets& t) {
    // Only while a flush waits: otherwise the count just goes on, and the first event after a
    // flush begins tells it of headway at once.
    if (++t.events_since_headway < headway_events ||
        t.taken.load(std::memory_order_acquire) <= t.passed_here)
        return;
    t.events_since_headway = 0;
    {
        const std::lock_guard lock(t.mutex);
        ++t.headway;
    }
    t.changed.notify_all();
}

void close_tickets(flush_tickets& t) {
    {
        const std::lock_guard lock(t.mutex);
        t.closed = true;
    }
    t.changed.notify_all();
}

void note_slow_event(flush_tickets& t) {
    t.events_since_headway = headway_events - 1;
    note_event(t);
}

flush_end wait_for_marker(flush_tickets& t, std::uint64_t ticket,
                          std::chrono::milliseconds headway_timeout) {
    std::unique_lock lock(t.mutex);
    for (;;) {
        const std::uint64_t headway = t.headway;
        t.changed.wait_for(lock, headway_timeout,
                           [&] { return t.passed >= ticket || t.closed || t.headway != headway; });
        if (t.passed >= ticket)
            return flush_end::passed;
        if (t.closed)
            return flush_end::closed;
        if (t.headway == headway)
            return flush_end::given_up;
    }
}

} // namespace keyloom
