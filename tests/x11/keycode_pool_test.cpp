// SPDX-License-Identifier: MIT
#include "platform/x11/keycode_pool.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace keyloom {
namespace {

// The keymap's free keycodes, in the order the synthesizer prefers them.
constexpr std::array<std::uint8_t, 3> spares{255, 254, 253};

// One step of a session: borrow for a keysym at `now`, or note a use of a keycode.
struct step {
    double now;
    enum { borrow_for, press, release } what;
    std::uint32_t value; // the keysym to borrow for, or the keycode pressed or released
    std::optional<std::uint8_t> want_code = std::nullopt;
    std::optional<double> want_retry = std::nullopt;
};

TEST(keycode_pool, borrows_spares_first_then_the_least_recently_used_past_its_grace) {
    // Times in grace periods, whatever its length.
    const double g = keycode_grace_period;
    const step steps[] = {
        {0.0, step::borrow_for, 'a', 255},
        {0.2 * g, step::borrow_for, 'b', 254},
        {0.4 * g, step::borrow_for, 'c', 253},
        // No spare left, and the oldest was used less than its grace period ago.
        {0.6 * g, step::borrow_for, 'd', std::nullopt, g},
        // Past it, the oldest is taken over.
        {g, step::borrow_for, 'd', 255},
        // A held keycode is never taken over, however old: 254 is held, 253 is next.
        {2 * g, step::press, 254},
        {4 * g, step::borrow_for, 'e', 253},
        // Its release counts as a use: 255 (used at the grace time) is older now.
        {4.2 * g, step::release, 254},
        {4.4 * g, step::borrow_for, 'f', 255},
        // Everything in its grace: wait for the one that comes out first.
        {4.6 * g, step::borrow_for, 'g', std::nullopt, 5 * g},
        // Everything held: nothing to wait for.
        {6 * g, step::press, 253},
        {6 * g, step::press, 254},
        {6 * g, step::press, 255},
        {8 * g, step::borrow_for, 'h', std::nullopt, std::nullopt},
    };
    keycode_pool pool;
    for (const step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "at " << s.now << " value " << s.value);
        if (s.what == step::borrow_for) {
            borrowing b = borrow(pool, spares, s.value, s.now);
            EXPECT_EQ(b.code, s.want_code);
            EXPECT_EQ(b.retry_at, s.want_retry);
        } else {
            EXPECT_TRUE(note_use(pool, static_cast<std::uint8_t>(s.value),
                                 s.what == step::press ? 1 : -1, s.now));
        }
    }
    // Each keycode carries the keysym it was last borrowed for.
    std::map<std::uint8_t, std::uint32_t> carried;
    for (const borrowed_key& b : pool.borrowed)
        carried[b.code] = b.keysym;
    EXPECT_EQ(carried, (std::map<std::uint8_t, std::uint32_t>{{253, 'e'}, {254, 'b'}, {255, 'f'}}));
    EXPECT_EQ(borrowed_codes(pool).count(), 3u);
    EXPECT_TRUE(borrowed_codes(pool).test(254));
    EXPECT_FALSE(note_use(pool, 10, 1, 10 * g)); // not ours
    EXPECT_DOUBLE_EQ(last_use(pool), 6 * g);
}

TEST(keycode_pool, idle_keycodes_go_back_after_the_idle_delay_and_held_ones_never) {
    const double idle = keycode_idle_give_back;
    keycode_pool pool;
    EXPECT_EQ(next_give_back(pool), std::nullopt);
    EXPECT_DOUBLE_EQ(last_use(pool), 0.0);
    borrow(pool, spares, 'a', 1.0);
    borrow(pool, spares, 'b', 1.2);
    borrow(pool, spares, 'c', 1.4);
    note_use(pool, 254, +1, 1.3); // held down
    note_use(pool, 255, 0, 1.1);

    EXPECT_EQ(next_give_back(pool), 1.1 + idle);
    EXPECT_TRUE(take_idle(pool, 1.1 + idle - 0.01).empty());
    EXPECT_EQ(take_idle(pool, 1.4 + idle), (std::vector<std::uint8_t>{255, 253}));
    EXPECT_EQ(next_give_back(pool), std::nullopt); // only the held one is left
    EXPECT_TRUE(take_idle(pool, 100.0).empty());

    // Once released it goes back a full delay after the release.
    note_use(pool, 254, -1, 5.0);
    EXPECT_EQ(next_give_back(pool), 5.0 + idle);
    EXPECT_EQ(take_idle(pool, 5.0 + idle), (std::vector<std::uint8_t>{254}));
    EXPECT_TRUE(pool.borrowed.empty());
    // More releases than presses never make a keycode count as held.
    borrow(pool, spares, 'd', 7.0);
    note_use(pool, 255, -1, 7.0);
    note_use(pool, 255, +1, 7.1);
    EXPECT_EQ(next_give_back(pool), std::nullopt);
}

TEST(keycode_pool, forgets_keycodes_a_new_layout_dropped) {
    keycode_pool pool;
    borrow(pool, spares, 'a', 0.0);
    borrow(pool, spares, 'b', 0.0);
    borrow(pool, spares, 'c', 0.0);
    // The new keymap: 255 kept our symbol, 254 has another, 253 none.
    const std::map<std::uint8_t, std::uint32_t> now{{255, 'a'}, {254, 'x'}};
    forget_dropped(pool, [&](std::uint8_t code) {
        auto it = now.find(code);
        return it == now.end() ? 0 : it->second;
    });
    ASSERT_EQ(pool.borrowed.size(), 1u);
    EXPECT_EQ(pool.borrowed[0].code, 255);
    // The forgotten ones are spares again only if the keymap says so; 253 does.
    const std::array<std::uint8_t, 2> spares_now{253, 255};
    EXPECT_EQ(borrow(pool, spares_now, 'd', 1.0).code, 253);
}

} // namespace
} // namespace keyloom
