// SPDX-License-Identifier: MIT
#pragma once

// What every platform's input listener needs whatever reports its input: the names of the keys
// held down, and the tickets by which flush() waits for the listener's thread.

#include "input/key.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace keyloom {

// A key as a listener tells it apart: the platform's code for it and what else its reports
// carry that sets two keys of one code apart (on Windows the scan code and its extended flag;
// 0 where there is nothing).
struct held_key {
    std::uint32_t code = 0;
    std::uint64_t detail = 0;
    friend constexpr auto operator<=>(const held_key&, const held_key&) = default;
};

// The name each held key's press was given, for its release. Listener thread only.
struct pressed_names {
    std::map<held_key, key> held;
};

// The press's name for a release of `k`, forgotten with it; none when no press of it was seen.
// A release whose detail matches no press takes the name of a held press of its code (a release
// sent with another scan code than its press).
std::optional<key> take_press_name(pressed_names& names, held_key k);

// Notes the name a press of `k` was given; a press of a key already down (auto-repeat) replaces
// the name its release will get.
void note_press(pressed_names& names, held_key k, key name);

// The name of a press or a release of `k`. A release comes up as the key its press went down as:
// Shift let go before the key, a layout switched or a keycode remapped meanwhile must not change
// which key comes up. `name_now()` names the key as things stand now: every press, and a
// release whose press went unseen.
template <class NameNow>
key name_key_event(pressed_names& names, held_key k, bool press, NameNow&& name_now) {
    if (!press) {
        if (std::optional<key> pressed = take_press_name(names, k))
            return *pressed;
        return name_now();
    }
    const key name = name_now();
    note_press(names, k, name);
    return name;
}

// A flush puts a marker into the listener's input stream behind everything the system has seen
// and waits until the listener's thread has handed on all that came before the marker. Each
// flush takes a ticket; the marker carries it, or is counted where the stream keeps the order
// in which markers were sent.
struct flush_tickets {
    std::atomic<std::uint64_t> taken{0};

    std::mutex mutex;
    std::condition_variable changed; // with mutex
    std::uint64_t passed = 0;        // guarded by mutex: the highest ticket whose marker was passed
    std::uint64_t headway = 0;       // guarded by mutex: rises while the thread works with a
                                     // flush waiting, so the flush waits as long as it works
    bool closed = false;             // guarded by mutex: no marker will be passed any more

    // Listener thread only.
    std::uint64_t passed_here = 0;
    unsigned events_since_headway = 0;
};

// While a flush waits, the thread tells it of its headway every this many events.
inline constexpr unsigned headway_events = 64;

// The ticket of a flush's marker, taken before the marker is sent. Any thread.
std::uint64_t take_ticket(flush_tickets& t);

// The listener's thread has passed the marker of `ticket`: every flush whose ticket is no later
// returns. Markers may come in another order than their tickets.
void pass_marker(flush_tickets& t, std::uint64_t ticket);

// The same for a stream that keeps markers in the order their tickets were taken: the next
// marker in it.
void pass_next_marker(flush_tickets& t);

// The listener's thread has handed on one event.
void note_event(flush_tickets& t);

// The same for an event the thread had to wait for (one held back for the pointer's position,
// which the compositor tells late): a waiting flush hears of the headway at once, not after
// headway_events of them.
void note_slow_event(flush_tickets& t);

// The listener's thread has ended: waiting flushes return, and so does every later one.
void close_tickets(flush_tickets& t);

enum class flush_end : std::uint8_t {
    passed,   // the marker of the ticket has been passed
    given_up, // the thread made no headway for the timeout: it is stuck, or the marker was lost
    closed,   // the thread has ended
};

// Waits until the marker of `ticket` has been passed, as long as the thread makes headway.
flush_end wait_for_marker(flush_tickets& t, std::uint64_t ticket,
                          std::chrono::milliseconds headway_timeout);

} // namespace keyloom
