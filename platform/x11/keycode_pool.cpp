// SPDX-License-Identifier: MIT
#include "platform/x11/keycode_pool.hpp"

#include <algorithm>

namespace keyloom {

namespace {

borrowed_key* find(keycode_pool& pool, std::uint8_t code) {
    for (borrowed_key& b : pool.borrowed)
        if (b.code == code)
            return &b;
    return nullptr;
}

} // namespace

borrowing borrow(keycode_pool& pool, std::span<const std::uint8_t> spares, std::uint32_t keysym,
                 double now) {
    for (std::uint8_t code : spares) {
        if (!find(pool, code)) {
            pool.borrowed.push_back({code, keysym, now, 0});
            return {code, std::nullopt};
        }
    }
    borrowed_key* oldest = nullptr;
    for (borrowed_key& b : pool.borrowed)
        if (b.held == 0 && (!oldest || b.last_use < oldest->last_use))
            oldest = &b;
    if (!oldest)
        return {};
    if (now < oldest->last_use + keycode_grace_period)
        return {std::nullopt, oldest->last_use + keycode_grace_period};
    oldest->keysym = keysym;
    oldest->last_use = now;
    return {oldest->code, std::nullopt};
}

bool note_use(keycode_pool& pool, std::uint8_t code, int held_change, double now) {
    borrowed_key* b = find(pool, code);
    if (!b)
        return false;
    b->last_use = now;
    b->held = std::max(0, b->held + held_change);
    return true;
}

std::bitset<256> borrowed_codes(const keycode_pool& pool) {
    std::bitset<256> out;
    for (const borrowed_key& b : pool.borrowed)
        out.set(b.code);
    return out;
}

std::optional<double> next_give_back(const keycode_pool& pool) {
    std::optional<double> next;
    for (const borrowed_key& b : pool.borrowed)
        if (b.held == 0 && (!next || b.last_use + keycode_idle_give_back < *next))
            next = b.last_use + keycode_idle_give_back;
    return next;
}

std::vector<std::uint8_t> take_idle(keycode_pool& pool, double now) {
    std::vector<std::uint8_t> out;
    std::erase_if(pool.borrowed, [&](const borrowed_key& b) {
        if (b.held > 0 || now < b.last_use + keycode_idle_give_back)
            return false;
        out.push_back(b.code);
        return true;
    });
    return out;
}

double last_use(const keycode_pool& pool) {
    double last = 0;
    for (const borrowed_key& b : pool.borrowed)
        last = std::max(last, b.last_use);
    return last;
}

void forget_dropped(keycode_pool& pool,
                    const std::function<std::uint32_t(std::uint8_t)>& keysym_of) {
    std::erase_if(pool.borrowed,
                  [&](const borrowed_key& b) { return keysym_of(b.code) != b.keysym; });
}

} // namespace keyloom
