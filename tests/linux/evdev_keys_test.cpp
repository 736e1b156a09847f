// SPDX-License-Identifier: MIT
#include "platform/wayland/evdev_keys.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <map>

namespace keyloom::wayland {
namespace {

named_key nth(int i) {
    return static_cast<named_key>(i);
}

TEST(EvdevKeys, EveryNameWithACodeComesBackFromIt) {
    std::map<std::uint16_t, int> names_of_code;
    for (int i = 0; i < named_key_count; ++i) {
        const named_key k = nth(i);
        const std::uint16_t code = evdev_code_for(k);
        if (k == named_key::eisu) {
            // No key of its own anywhere: the layouts that have it put it on Caps Lock.
            EXPECT_EQ(code, 0);
            EXPECT_NE(keysym_for_codeless(k), 0u);
            continue;
        }
        ASSERT_NE(code, 0) << "named key " << i << " has no code";
        EXPECT_LE(code, last_keyboard_code) << "named key " << i << " is not on Keyloom's keyboard";
        EXPECT_EQ(keysym_for_codeless(k), 0u);
        ++names_of_code[code];
        // The one key two names share.
        const named_key back = k == named_key::alt_gr ? named_key::alt_r : k;
        EXPECT_EQ(named_key_for_code(code), back) << "named key " << i;
    }
    for (const auto& [code, names] : names_of_code)
        EXPECT_TRUE(names == 1 || code == KEY_RIGHTALT)
            << "code " << code << " has " << names << " names";
}

TEST(EvdevKeys, CodesAsTheKeymapsHaveThem) {
    struct row {
        named_key k;
        std::uint16_t code;
    };
    // Where a keymap's key differs from what its name suggests, and the keys F12 and the
    // input method keys depend on.
    const row rows[] = {
        {named_key::f12, KEY_F12},
        {named_key::f11, KEY_F11},
        {named_key::f13, KEY_F13},
        {named_key::print_screen, KEY_SYSRQ},
        {named_key::menu, KEY_COMPOSE},
        {named_key::cmd_l, KEY_LEFTMETA},
        {named_key::alt_gr, KEY_RIGHTALT},
        {named_key::hangul, KEY_HANGEUL},
        {named_key::hanja, KEY_HANJA},
        {named_key::kana, KEY_KATAKANAHIRAGANA},
        {named_key::henkan, KEY_HENKAN},
        {named_key::muhenkan, KEY_MUHENKAN},
        {named_key::media_play_pause, KEY_PLAYPAUSE},
    };
    for (const row& r : rows)
        EXPECT_EQ(evdev_code_for(r.k), r.code) << "named key " << static_cast<int>(r.k);
}

TEST(EvdevKeys, OtherCodesNameNothingButTheKeypadEnter) {
    EXPECT_EQ(named_key_for_code(KEY_KPENTER), named_key::enter);
    for (int code : {KEY_A, KEY_1, KEY_KP1, KEY_RESERVED, BTN_LEFT})
        EXPECT_FALSE(named_key_for_code(static_cast<std::uint16_t>(code)).has_value())
            << "code " << code;
}

} // namespace
} // namespace keyloom::wayland
