// SPDX-License-Identifier: MIT
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace keyloom {

// The keycodes the synthesizer borrows to type keysyms the layout lacks: which one to take,
// and when each goes back. Times are monotonic seconds passed in by the caller, so the rules
// are plain functions of the pool and `now`; mapping a keycode on the server is the caller's.

// A borrowed keycode is given back only this long after its last use: clients look a key's
// symbol up when they handle the event, and a mapping restored before that makes them type
// the wrong character.
inline constexpr double keycode_grace_period = 0.25;
// Borrowed keycodes that stay unused this long are given back, by the session's own thread if
// no key follows, so the keyboard types as before soon after a replay; until then a replay of
// one odd character after another doesn't remap the keyboard each time.
inline constexpr double keycode_idle_give_back = 1.0;

struct borrowed_key {
    std::uint8_t code = 0;
    std::uint32_t keysym = 0; // the one keysym mapped on every level
    double last_use = 0;
    int held = 0; // presses not yet released
};

struct keycode_pool {
    std::vector<borrowed_key> borrowed; // in the order they were first borrowed
};

// What borrow() decided: a keycode now counted as ours for the keysym, or when to try again.
struct borrowing {
    std::optional<std::uint8_t> code;
    std::optional<double> retry_at; // without a code: when one comes out of its grace period
};

// Takes a keycode for `keysym`: the first of `spares` (the keymap's free keycodes, in order of
// preference) not borrowed yet, else the least recently used borrowed keycode that is up and
// past its grace period. Neither code nor retry time when every borrowed keycode is held.
borrowing borrow(keycode_pool& pool, std::span<const std::uint8_t> spares, std::uint32_t keysym,
                 double now);

// Notes a press (+1), release (-1) or plain use (0) of `code` at `now`; false if it isn't
// borrowed.
bool note_use(keycode_pool& pool, std::uint8_t code, int held_change, double now);

// The keycodes borrowed now.
std::bitset<256> borrowed_codes(const keycode_pool& pool);

// When the next unheld keycode has been idle long enough to go back; nothing if none will.
std::optional<double> next_give_back(const keycode_pool& pool);

// Removes the keycodes up and idle long enough at `now`, and returns them, to be unmapped.
std::vector<std::uint8_t> take_idle(keycode_pool& pool, double now);

// The last use of any borrowed keycode; 0 when none is borrowed.
double last_use(const keycode_pool& pool);

// Forgets the keycodes that no longer carry the keysym we put there (`keysym_of` tells what a
// keycode's first keysym is now, 0 for none): a new layout dropped them with the old keymap.
void forget_dropped(keycode_pool& pool,
                    const std::function<std::uint32_t(std::uint8_t)>& keysym_of);

} // namespace keyloom
