// SPDX-License-Identifier: MIT
#include "platform/x11/xkb_key_plan.hpp"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <utility>

namespace keyloom {
namespace {

// Real modifier bits as the core protocol numbers them.
constexpr unsigned shift = 1U << 0, lock = 1U << 1, control = 1U << 2, mod1 = 1U << 3,
                   mod4 = 1U << 6, mod5 = 1U << 7;

// The key types of a US-like keymap, by index.
enum type_index : std::uint8_t { one_level, two_level, alphabetic, four_level };

std::vector<xkb_key_type> us_types() {
    return {
        {1, 0, {}},
        {2, shift, {{shift, 1}}},
        // Shift or Caps Lock make a capital; both together don't.
        {2, shift | lock, {{shift, 1}, {lock, 1}}},
        // AltGr (on Mod5) selects the third and fourth levels.
        {4, shift | mod5, {{shift, 1}, {mod5, 2}, {shift | mod5, 3}}},
    };
}

struct key_def {
    std::uint8_t code;
    std::vector<std::pair<type_index, std::vector<std::uint32_t>>> groups; // type, keysyms
    unsigned modifiers = 0;
    xkb_group_rule out_of_range = xkb_group_rule::wrap;
    int redirect_group = 0;
};

// Lays the keys out the way the server's keymap does: each key's groups one after the other,
// as wide as its widest group, missing levels without a keysym (0).
xkb_keymap_table make_table(std::initializer_list<key_def> defs) {
    xkb_keymap_table t;
    t.types = us_types();
    for (const key_def& d : defs) {
        xkb_key& k = t.keys[d.code];
        k.groups = static_cast<int>(d.groups.size());
        for (const auto& [type, syms] : d.groups)
            k.width = std::max(k.width, t.types[type].levels);
        k.first = t.keysyms.size();
        for (std::size_t g = 0; g < d.groups.size(); ++g) {
            k.type[g] = d.groups[g].first;
            std::vector<std::uint32_t> syms = d.groups[g].second;
            syms.resize(static_cast<std::size_t>(k.width), 0);
            t.keysyms.insert(t.keysyms.end(), syms.begin(), syms.end());
        }
        k.modifiers = d.modifiers;
        k.out_of_range = d.out_of_range;
        k.redirect_group = d.redirect_group;
    }
    return t;
}

// Keycodes of the US-like keymap below.
constexpr std::uint8_t key_1 = 10, key_9 = 18, key_q = 24, key_e = 26, key_ctrl = 37, key_a = 38,
                       key_shift = 50, key_alt = 64, key_caps = 66, key_menu = 100, key_altgr = 108,
                       key_super = 133, key_next_group = 150, key_paren = 187,
                       key_spare_with_mod = 254;

xkb_keymap_table us_like() {
    return make_table({
        {key_1, {{two_level, {XK_1, XK_exclam}}}},
        {key_9, {{two_level, {XK_9, XK_parenleft}}}},
        {key_q,
         {{alphabetic, {XK_q, XK_Q}}, {alphabetic, {XK_Cyrillic_shorti, XK_Cyrillic_SHORTI}}}},
        {key_e, {{four_level, {XK_e, XK_E, XK_EuroSign, XK_cent}}}},
        {key_ctrl, {{one_level, {XK_Control_L}}}, control},
        {key_a, {{alphabetic, {XK_a, XK_A}}}},
        {key_shift, {{one_level, {XK_Shift_L}}}, shift},
        {key_alt, {{one_level, {XK_Alt_L}}}, mod1},
        {key_caps, {{one_level, {XK_Caps_Lock}}}, lock},
        // Sets Mod4 too, but it isn't a modifier key: Super is the one to press for Mod4.
        {key_menu, {{one_level, {XK_Menu}}}, mod4},
        {key_altgr, {{one_level, {XK_ISO_Level3_Shift}}}, mod5},
        {key_super, {{one_level, {XK_Super_L}}}, mod4},
        {key_next_group, {{one_level, {XK_ISO_Next_Group}}}},
        {key_paren, {{one_level, {XK_parenleft}}}},
        {key_spare_with_mod, {}, mod4}, // no keysym, but not free: it sets a modifier
    });
}

struct plan_case {
    const char* what;
    std::uint32_t keysym;
    keyboard_state state;
    bool plain;
    std::optional<std::uint8_t> code; // nothing: no plan
    unsigned press = 0, release = 0;
};

TEST(xkb_key_plan, picks_the_key_and_the_fewest_modifier_changes) {
    const xkb_keymap_table map = us_like();
    const modifier_keys mods = find_modifier_keys(map);
    const keyboard_state none{};
    const keyboard_state caps_locked{0, lock, lock};
    const keyboard_state shift_held{0, shift, 0};
    const keyboard_state shift_latched{0, shift, shift};
    const plan_case cases[] = {
        {"level 0", XK_a, none, false, key_a},
        {"level 1 with Shift", XK_A, none, false, key_a, shift},
        {"Caps Lock makes the capital", XK_A, caps_locked, false, key_a},
        {"Shift undoes a locked Caps Lock", XK_a, caps_locked, false, key_a, shift},
        {"Caps Lock leaves digits alone", XK_1, caps_locked, false, key_1},
        {"Shift for a symbol", XK_exclam, none, false, key_1, shift},
        {"a held Shift is lifted for a small letter", XK_a, shift_held, false, key_a, 0, shift},
        {"a held Shift serves the capital", XK_A, shift_held, false, key_a},
        {"the one-level key needs no Shift", XK_parenleft, none, false, key_paren},
        {"with Shift held the lower level wins the tie", XK_parenleft, shift_held, false,
         key_paren},
        {"AltGr for the third level", XK_EuroSign, none, false, key_e, mod5},
        {"Shift and AltGr for the fourth", XK_cent, none, false, key_e, shift | mod5},
        {"a latched Shift is not ours to release", XK_EuroSign, shift_latched, false, {}},
        {"a named key leaves held modifiers", XK_a, shift_held, true, key_a},
        {"a named key is only its base level", XK_A, none, true, {}},
        {"a named modifier key", XK_Shift_L, none, true, key_shift},
        {"the second group's keysyms in group 1", XK_Cyrillic_shorti, {1, 0, 0}, false, key_q},
        {"and not in group 0", XK_Cyrillic_shorti, none, false, {}},
        {"nor the first group's in group 1", XK_q, {1, 0, 0}, false, {}},
        {"a keysym of no key", XK_odiaeresis, none, false, {}},
    };
    for (const plan_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<key_plan> plan =
            find_key(map, c.keysym, c.plain, std::nullopt, c.state, mods.pressable, {});
        ASSERT_EQ(plan.has_value(), c.code.has_value());
        if (!plan)
            continue;
        EXPECT_EQ(plan->code, *c.code);
        EXPECT_EQ(plan->press_mods, c.press);
        EXPECT_EQ(plan->release_mods, c.release);
        EXPECT_EQ(plan->cost, std::popcount(c.press | c.release));
    }
}

TEST(xkb_key_plan, needs_a_key_for_every_modifier_it_presses) {
    const xkb_keymap_table map = us_like();
    // Without a key for Mod5 the third level can't be reached; the second still can.
    const unsigned pressable = find_modifier_keys(map).pressable & ~mod5;
    EXPECT_FALSE(find_key(map, XK_EuroSign, false, std::nullopt, {}, pressable, {}));
    EXPECT_TRUE(find_key(map, XK_E, false, std::nullopt, {}, pressable, {}));
    // But a Mod5 already down is used.
    std::optional<key_plan> plan =
        find_key(map, XK_EuroSign, false, std::nullopt, {0, mod5, 0}, pressable, {});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->code, key_e);
    EXPECT_EQ(plan->press_mods, 0u);
}

TEST(xkb_key_plan, prefers_the_layout_over_borrowed_keycodes_and_keeps_to_one_code) {
    xkb_keymap_table map = us_like();
    // A borrowed keycode below the layout's key with the same symbol.
    const std::uint8_t borrowed_code = 120;
    map.keys[borrowed_code] = {1, 1, map.keysyms.size(), {one_level}, xkb_group_rule::wrap, 0, 0};
    map.keysyms.push_back(XK_parenleft);
    std::bitset<256> borrowed;
    EXPECT_EQ(find_key(map, XK_parenleft, false, std::nullopt, {}, 0, borrowed)->code,
              borrowed_code);
    borrowed.set(borrowed_code);
    EXPECT_EQ(find_key(map, XK_parenleft, false, std::nullopt, {}, 0, borrowed)->code, key_paren);

    // A release goes to the keycode of its press, or nowhere.
    EXPECT_EQ(find_key(map, XK_parenleft, false, key_9, {}, shift, borrowed)->code, key_9);
    EXPECT_FALSE(find_key(map, XK_parenleft, false, key_a, {}, shift, borrowed));
}

TEST(xkb_key_plan, out_of_range_groups_follow_the_keys_rule) {
    struct group_case {
        xkb_group_rule rule;
        int redirect_group;
        int groups;
        int keyboard_group;
        std::optional<int> want;
    };
    const group_case cases[] = {
        {xkb_group_rule::wrap, 0, 3, 1, 1}, // in range: the group itself
        {xkb_group_rule::wrap, 0, 3, 3, 0},
        {xkb_group_rule::wrap, 0, 2, 3, 1},
        {xkb_group_rule::clamp, 0, 3, 3, 2},
        {xkb_group_rule::clamp, 0, 1, 2, 0},
        {xkb_group_rule::redirect, 1, 3, 3, 1},
        {xkb_group_rule::redirect, 3, 3, 3, 0}, // a redirect beyond the key's groups: the first
        {xkb_group_rule::wrap, 0, 0, 0, std::nullopt}, // a key without symbols
    };
    for (const group_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rule " << static_cast<int>(c.rule) << " groups "
                                          << c.groups << " group " << c.keyboard_group);
        xkb_keymap_table map;
        map.types = us_types();
        map.keys[30] = {c.groups, 1, 0, {}, c.rule, c.redirect_group, 0};
        EXPECT_EQ(group_for_key(map, 30, c.keyboard_group), c.want);
    }

    // The keysyms typed follow the same rule: a clamped key in group 3 types from group 1.
    xkb_keymap_table map = us_like();
    map.keys[key_q].out_of_range = xkb_group_rule::clamp;
    EXPECT_EQ(find_key(map, XK_Cyrillic_shorti, false, std::nullopt, {3, 0, 0}, 0, {})->code,
              key_q);
    map.keys[key_q].out_of_range = xkb_group_rule::redirect;
    map.keys[key_q].redirect_group = 0;
    EXPECT_EQ(find_key(map, XK_q, false, std::nullopt, {3, 0, 0}, 0, {})->code, key_q);
}

TEST(xkb_key_plan, modifier_keys_locks_and_spare_keycodes) {
    xkb_keymap_table map = us_like();
    const modifier_keys keys = find_modifier_keys(map);
    EXPECT_EQ(keys.key[0], key_shift);
    EXPECT_EQ(keys.key[1], 0); // Caps Lock would lock, not hold
    EXPECT_EQ(keys.key[2], key_ctrl);
    EXPECT_EQ(keys.key[3], key_alt);
    EXPECT_EQ(keys.key[6], key_super); // over the Menu key that sets Mod4 too
    EXPECT_EQ(keys.key[7], key_altgr);
    EXPECT_EQ(keys.pressable, shift | control | mod1 | mod4 | mod5);
    EXPECT_EQ(keys_to_press(keys, shift | mod5), (std::vector<std::uint8_t>{key_shift, key_altgr}));

    // Keys that are down and hold a modifier in the way, except the key being typed.
    std::array<char, 32> down{};
    for (std::uint8_t code : {key_a, key_ctrl, key_shift, key_menu})
        down[code / 8] = static_cast<char>(down[code / 8] | (1 << (code % 8)));
    EXPECT_EQ(keys_to_lift(map, down, shift, key_a), (std::vector<std::uint8_t>{key_shift}));
    EXPECT_EQ(keys_to_lift(map, down, shift | control | mod4, key_menu),
              (std::vector<std::uint8_t>{key_ctrl, key_shift}));
    EXPECT_TRUE(keys_to_lift(map, down, 0, 0).empty());

    for (std::uint8_t code : {key_shift, key_caps, key_next_group, key_menu})
        EXPECT_TRUE(changes_state(map, code)) << int{code};
    for (std::uint8_t code : {key_a, key_paren})
        EXPECT_FALSE(changes_state(map, code)) << int{code};

    std::vector<std::uint8_t> spares = spare_keycodes(map);
    ASSERT_GE(spares.size(), 3u);
    EXPECT_EQ(spares[0], 255);
    EXPECT_EQ(spares[1], 253); // 254 sets a modifier
    EXPECT_EQ(spares[2], 252);
    EXPECT_EQ(std::count(spares.begin(), spares.end(), key_a), 0);
    EXPECT_EQ(spares.back(), map.min_code);
}

} // namespace
} // namespace keyloom
