// SPDX-License-Identifier: MIT
#include "platform/x11/keysym_keys.hpp"

#include "input/key_text.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace keyloom {
namespace {

// One naming case: a key given by the keysym at its base level and the keysym after the event's
// modifiers, with the text key_text must print for it.
struct naming_case {
    const char* what;
    std::uint32_t base;      // keysym at the key's base level
    std::uint32_t looked_up; // keysym with the event's modifiers applied
    std::string text;
};

// The looked-up keysym wins when it carries a character (Shift, AltGr, Num Lock on the keypad). A
// named key keeps its base name even when modifiers change the keysym, so ISO_Left_Tab is still
// tab and Meta_L still alt_l. A keysym with neither a character nor a name prints as its decimal
// value in angle brackets. A looked-up keysym of zero falls back to the base keysym, as the dead
// grave case shows.
TEST(keysym_keys, names_keys_from_base_and_looked_up_keysyms) {
    const naming_case cases[] = {
        {"letter", XK_a, XK_a, "'a'"},
        {"Shift+letter", XK_a, XK_A, "'A'"},
        {"Ctrl+c: Control is not applied", XK_c, XK_c, "'c'"},
        {"the Control key itself", XK_Control_L, XK_Control_L, "Key.ctrl_l"},
        {"AltGr+q on a German layout", XK_q, XK_at, "'@'"},
        {"AltGr+e", XK_e, XK_EuroSign, "'\xe2\x82\xac'"},
        {"second layout letter", XK_odiaeresis, XK_odiaeresis, "'\xc3\xb6'"},
        {"second layout letter with Shift", XK_odiaeresis, XK_Odiaeresis, "'\xc3\x96'"},
        {"Unicode keysym", 0x100263a, 0x100263a, "'\xe2\x98\xba'"},
        {"F12", XK_F12, XK_F12, "Key.f12"},
        {"Shift+Tab stays tab", XK_Tab, XK_ISO_Left_Tab, "Key.tab"},
        {"Shift+Alt stays alt", XK_Alt_L, XK_Meta_L, "Key.alt_l"},
        {"AltGr key", XK_ISO_Level3_Shift, XK_ISO_Level3_Shift, "Key.alt_gr"},
        {"space is named", XK_space, XK_space, "Key.space"},
        {"Return", XK_Return, XK_Return, "Key.enter"},
        {"media key", XF86XK_AudioPlay, XF86XK_AudioPlay, "Key.media_play_pause"},
        {"keypad 7 with Num Lock", XK_KP_Home, XK_KP_7, "'7'"},
        {"keypad 7 without Num Lock", XK_KP_Home, XK_KP_Home, "Key.home"},
        {"keypad point without Num Lock", XK_KP_Delete, XK_KP_Delete, "Key.delete"},
        {"keypad Enter", XK_KP_Enter, XK_KP_Enter, "Key.enter"},
        {"keypad plus", XK_KP_Add, XK_KP_Add, "'+'"},
        {"keypad 5 without Num Lock", XK_KP_Begin, XK_KP_Begin, "<65437>"},
        {"dead key", XK_dead_acute, XK_dead_acute, "<65105>"},
        {"a keysym with no character and no name", XF86XK_Mail, XF86XK_Mail, "<269025049>"},
        {"the Hangul key is named on every keymap", XK_Hangul, XK_Hangul, "Key.hangul"},
        {"a control character", XK_Linefeed, XK_Linefeed, "<65290>"},
        {"nothing looked up", XK_dead_grave, 0, "<65104>"},
    };
    // Each case is checked on its own, and c.what labels any failure.
    for (const naming_case& c : cases)
        EXPECT_EQ(key_text(key_for_keysyms(c.base, c.looked_up)), c.text) << c.what;
}

// Round trip over every named key. The keysym the synthesizer would press must name that same key.
// Pressed at both levels, it must also come out as the named key and not as a character.
TEST(keysym_keys, every_named_key_has_a_keysym_that_names_it_back) {
    // Assumes named_key counts contiguously from 0 up to named_key_count - 1, so each index casts
    // to a real enumerator.
    for (int i = 0; i < named_key_count; ++i) {
        auto k = static_cast<named_key>(i);
        std::uint32_t keysym = keysym_for_named_key(k);
        EXPECT_EQ(named_key_for_keysym(keysym), k) << key_name(k);
        EXPECT_EQ(key_for_keysyms(keysym, keysym), key::named(k)) << key_name(k);
    }
}

// Several keysyms name one key: Tab and ISO_Left_Tab both give tab, and Return and KP_Enter both
// give enter. These cases pin which one keysym_for_named_key returns for pressing.
TEST(keysym_keys, synthesizer_presses_the_main_keysym) {
    const std::pair<named_key, std::uint32_t> cases[] = {
        {named_key::shift_l, XK_Shift_L},
        {named_key::alt_l, XK_Alt_L},
        {named_key::alt_gr, XK_ISO_Level3_Shift},
        {named_key::cmd_l, XK_Super_L},
        {named_key::enter, XK_Return},
        {named_key::tab, XK_Tab},
        {named_key::home, XK_Home},
        {named_key::page_down, XK_Next},
        {named_key::print_screen, XK_Print},
        {named_key::pause, XK_Pause},
        {named_key::menu, XK_Menu},
        {named_key::f24, XK_F24},
        {named_key::media_play_pause, XF86XK_AudioPlay},
        {named_key::media_previous, XF86XK_AudioPrev},
        {named_key::media_volume_mute, XF86XK_AudioMute},
        {named_key::hangul, XK_Hangul},
        {named_key::hanja, XK_Hangul_Hanja},
        {named_key::kana, XK_Hiragana_Katakana},
        {named_key::henkan, XK_Henkan_Mode},
        {named_key::muhenkan, XK_Muhenkan},
        {named_key::eisu, XK_Eisu_toggle},
    };
    for (auto [k, keysym] : cases)
        EXPECT_EQ(keysym_for_named_key(k), keysym) << key_name(k);
}

// Both a letter keysym and zero, the value the naming cases use for nothing looked up, map to no
// named key.
TEST(keysym_keys, unknown_keysym_has_no_name) {
    EXPECT_EQ(named_key_for_keysym(XK_a), std::nullopt);
    EXPECT_EQ(named_key_for_keysym(0), std::nullopt);
}

} // namespace
} // namespace keyloom
