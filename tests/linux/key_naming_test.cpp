// SPDX-License-Identifier: MIT
#include "platform/wayland/key_naming.hpp"

#include "input/key_text.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>
#include <vector>

namespace keyloom::wayland {
namespace {

struct context_deleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};

// A keymap as a compositor compiles it from its settings, from the system's layouts.
std::unique_ptr<xkb_keymap, key_namer::keymap_deleter>
compile(const char* layout, const char* variant = "", const char* options = "") {
    std::unique_ptr<xkb_context, context_deleter> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    const xkb_rule_names rmlvo{"evdev", "pc105", layout, variant, options};
    return std::unique_ptr<xkb_keymap, key_namer::keymap_deleter>{
        xkb_keymap_new_from_names(context.get(), &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS)};
}

// A key event as the kernel reports it: +code a press, -code a release, *code an auto-repeat.
struct stroke {
    char how;
    std::uint16_t code;
};

// The texts a recording holds for the strokes, one per event ("-" for none).
std::vector<std::string> record(xkb_keymap& keymap, const std::vector<stroke>& strokes) {
    key_namer namer;
    use_keymap(namer, keymap);
    pressed_names pressed;
    std::vector<std::string> texts;
    for (const stroke& s : strokes) {
        const std::int32_t value = s.how == '+' ? 1 : s.how == '*' ? 2 : 0;
        const std::optional<key> k = name_key_event(namer, pressed, s.code, value);
        texts.push_back(k ? key_text(*k) : "-");
    }
    return texts;
}

struct naming_row {
    const char* what;
    const char* layout;
    const char* variant;
    const char* options;
    std::vector<stroke> strokes;
    std::vector<std::string> texts;
};

// What the X11 listener records for the same keys on the same layout.
TEST(KeyNaming, NamesKeysAsTheX11ListenerDoes) {
    const naming_row rows[] = {
        {"letters, digits and punctuation, with and without Shift",
         "us",
         "",
         "",
         {{'+', KEY_A},
          {'-', KEY_A},
          {'+', KEY_LEFTSHIFT},
          {'+', KEY_A},
          {'+', KEY_1},
          {'+', KEY_SLASH},
          {'-', KEY_LEFTSHIFT},
          {'+', KEY_SLASH}},
         {"'a'", "'a'", "Key.shift_l", "'A'", "'!'", "'?'", "Key.shift_l", "'/'"}},
        {"a release comes up as its press went down, Shift let go between",
         "us",
         "",
         "",
         {{'+', KEY_LEFTSHIFT}, {'+', KEY_B}, {'-', KEY_LEFTSHIFT}, {'-', KEY_B}},
         {"Key.shift_l", "'B'", "Key.shift_l", "'B'"}},
        {"Caps Lock makes letters capitals, not digits; Shift undoes it",
         "us",
         "",
         "",
         {{'+', KEY_CAPSLOCK},
          {'-', KEY_CAPSLOCK},
          {'+', KEY_Q},
          {'+', KEY_2},
          {'+', KEY_LEFTSHIFT},
          {'+', KEY_Q}},
         {"Key.caps_lock", "Key.caps_lock", "'Q'", "'2'", "Key.shift_l", "'q'"}},
        {"Control, Alt and Super leave the character alone",
         "us",
         "",
         "",
         {{'+', KEY_LEFTCTRL},
          {'+', KEY_C},
          {'+', KEY_LEFTALT},
          {'+', KEY_X},
          {'+', KEY_LEFTMETA},
          {'+', KEY_E}},
         {"Key.ctrl_l", "'c'", "Key.alt_l", "'x'", "Key.cmd_l", "'e'"}},
        {"named keys by their names, the keypad by what Num Lock makes it",
         "us",
         "",
         "",
         {{'+', KEY_ENTER},
          {'+', KEY_F12},
          {'+', KEY_KP1},
          {'+', KEY_NUMLOCK},
          {'-', KEY_NUMLOCK},
          {'+', KEY_KP1},
          {'+', KEY_RIGHTALT}},
         {"Key.enter", "Key.f12", "Key.end", "Key.num_lock", "Key.num_lock", "'1'", "Key.alt_r"}},
        {"an auto-repeat is a press again, and the release follows its press",
         "us",
         "",
         "",
         {{'+', KEY_J}, {'*', KEY_J}, {'*', KEY_J}, {'-', KEY_J}},
         {"'j'", "'j'", "'j'", "'j'"}},
        {"dead keys by their keysym; AltGr's characters (German)",
         "de",
         "",
         "",
         {{'+', KEY_EQUAL},
          {'-', KEY_EQUAL},
          {'+', KEY_E},
          {'+', KEY_RIGHTALT},
          {'+', KEY_Q},
          {'-', KEY_RIGHTALT},
          {'+', KEY_Y},
          {'+', KEY_SEMICOLON}},
         {"<65105>", "<65105>", "'e'", "Key.alt_gr", "'@'", "Key.alt_gr", "'z'", "'ö'"}},
        {"dead keys of US international, and AltGr's own characters",
         "us",
         "intl",
         "",
         {{'+', KEY_APOSTROPHE},
          {'+', KEY_LEFTSHIFT},
          {'+', KEY_GRAVE},
          {'-', KEY_LEFTSHIFT},
          {'+', KEY_RIGHTALT},
          {'+', KEY_S}},
         {"<65105>", "Key.shift_l", "<65107>", "Key.shift_l", "Key.alt_gr", "'ß'"}},
        {"a layout switch (Alt+Shift) names the keys in the second layout, and back",
         "us,ru",
         "",
         "grp:alt_shift_toggle",
         {{'+', KEY_F},
          {'+', KEY_LEFTALT},
          {'+', KEY_LEFTSHIFT},
          {'-', KEY_LEFTSHIFT},
          {'-', KEY_LEFTALT},
          {'+', KEY_F},
          {'-', KEY_F},
          {'+', KEY_LEFTSHIFT},
          {'+', KEY_F},
          {'-', KEY_LEFTSHIFT},
          {'+', KEY_LEFTALT},
          {'+', KEY_LEFTSHIFT},
          {'-', KEY_LEFTSHIFT},
          {'-', KEY_LEFTALT},
          {'+', KEY_F}},
         {"'f'", "Key.alt_l", "Key.shift_l", "Key.shift_l", "Key.alt_l", "'а'", "'а'",
          "Key.shift_l", "'А'", "Key.shift_l", "Key.alt_l", "Key.shift_l", "Key.shift_l",
          "Key.alt_l", "'f'"}},
    };
    for (const naming_row& row : rows) {
        auto keymap = compile(row.layout, row.variant, row.options);
        ASSERT_NE(keymap, nullptr) << row.layout;
        EXPECT_EQ(record(*keymap, row.strokes), row.texts) << row.what;
    }
}

// A compositor sends its keymap again (its settings were reloaded): what is locked stays.
TEST(KeyNaming, KeymapSentAgainKeepsCapsLockAndTheLayout) {
    auto first = compile("us,ru", "", "grp:alt_shift_toggle");
    auto again = compile("us,ru", "", "grp:alt_shift_toggle");
    key_namer namer;
    use_keymap(namer, *first);
    pressed_names pressed;
    const stroke strokes[] = {{'+', KEY_CAPSLOCK},  {'-', KEY_CAPSLOCK},  {'+', KEY_LEFTALT},
                              {'+', KEY_LEFTSHIFT}, {'-', KEY_LEFTSHIFT}, {'-', KEY_LEFTALT}};
    for (const stroke& s : strokes)
        name_key_event(namer, pressed, s.code, s.how == '+' ? 1 : 0);
    use_keymap(namer, *again);
    const std::optional<key> k = name_key_event(namer, pressed, KEY_F, 1);
    ASSERT_TRUE(k);
    EXPECT_EQ(key_text(*k), "'А'");
}

// The same keymap sent again (another keyboard typed) keeps a Shift held on the first; another
// keymap takes over.
TEST(KeyNaming, KeymapSentAgainAsItWasKeepsHeldKeys) {
    auto first = compile("us");
    auto again = compile("us");
    auto other = compile("de");
    key_namer namer;
    follow_keymap(namer, *first);
    pressed_names pressed;
    name_key_event(namer, pressed, KEY_LEFTSHIFT, 1);
    follow_keymap(namer, *again);
    EXPECT_EQ(name_key_event(namer, pressed, KEY_A, 1), key::character(U'A'));
    name_key_event(namer, pressed, KEY_LEFTSHIFT, 0);
    follow_keymap(namer, *other);
    EXPECT_EQ(name_key_event(namer, pressed, KEY_Y, 1), key::character(U'z'));
}

// Another keymap arriving while Shift and AltGr are down (a keyboard of another layout typed, a
// layout was added): they stay down in it until they are released.
TEST(KeyNaming, KeysHeldAcrossAKeymapChangeStayHeld) {
    auto us = compile("us");
    auto de = compile("de");
    key_namer namer;
    follow_keymap(namer, *us);
    pressed_names pressed;
    name_key_event(namer, pressed, KEY_LEFTSHIFT, 1);
    follow_keymap(namer, *de);
    EXPECT_EQ(name_key_event(namer, pressed, KEY_Y, 1), key::character(U'Z'));
    name_key_event(namer, pressed, KEY_Y, 0);
    name_key_event(namer, pressed, KEY_LEFTSHIFT, 0);
    EXPECT_EQ(name_key_event(namer, pressed, KEY_Y, 1), key::character(U'z'));
    name_key_event(namer, pressed, KEY_Y, 0);

    name_key_event(namer, pressed, KEY_RIGHTALT, 1);
    follow_keymap(namer, *compile("de", "nodeadkeys"));
    EXPECT_EQ(name_key_event(namer, pressed, KEY_Q, 1), key::character(U'@'));
    name_key_event(namer, pressed, KEY_Q, 0);
    name_key_event(namer, pressed, KEY_RIGHTALT, 0);
    EXPECT_EQ(name_key_event(namer, pressed, KEY_Q, 1), key::character(U'q'));
}

// The compositor says another layout is in use (switched from a panel): keys are named in it,
// Caps Lock staying on; a layout the keymap lacks changes nothing.
TEST(KeyNaming, TheLayoutTheCompositorSaysIsInUse) {
    auto keymap = compile("us,ru", "", "grp:alt_shift_toggle");
    key_namer namer;
    use_keymap(namer, *keymap);
    pressed_names pressed;
    name_key_event(namer, pressed, KEY_CAPSLOCK, 1);
    name_key_event(namer, pressed, KEY_CAPSLOCK, 0);
    use_layout(namer, 1);
    EXPECT_EQ(name_key_event(namer, pressed, KEY_F, 1), key::character(U'А'));
    name_key_event(namer, pressed, KEY_F, 0);
    use_layout(namer, 2);
    EXPECT_EQ(name_key_event(namer, pressed, KEY_F, 1), key::character(U'А'));
    name_key_event(namer, pressed, KEY_F, 0);
    use_layout(namer, 0);
    EXPECT_EQ(name_key_event(namer, pressed, KEY_F, 1), key::character(U'F'));
}

// Without a keymap of the compositor's the default one names the keys; without any, named
// keys are still named by their codes and the rest not at all.
TEST(KeyNaming, WithoutAKeymap) {
    auto fallback = default_keymap();
    ASSERT_NE(fallback, nullptr);
    key_namer bare;
    pressed_names pressed;
    EXPECT_EQ(name_key_event(bare, pressed, KEY_ESC, 1), key::named(named_key::esc));
    EXPECT_EQ(name_key_event(bare, pressed, KEY_A, 1), std::nullopt);
    EXPECT_EQ(name_key_event(bare, pressed, KEY_A, 0), std::nullopt);
}

} // namespace
} // namespace keyloom::wayland
