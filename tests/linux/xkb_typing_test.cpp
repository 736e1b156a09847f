// SPDX-License-Identifier: MIT
#include "platform/wayland/xkb_typing.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace keyloom::wayland {
namespace {

// This deleter and the next let unique_ptr release xkbcommon objects with their unref calls
// instead of delete.
struct context_deleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct keymap_deleter {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
using keymap_ptr = std::unique_ptr<xkb_keymap, keymap_deleter>;

// Keymaps as a compositor compiles them from its settings, from the system's layouts.
class XkbTyping : public ::testing::Test {
protected:
    // Compiles each comma-separated layout list, such as "us,de", only once, with the evdev rules
    // and pc105 model, and caches it by that string. Each name in the list becomes a group in that
    // order.
    xkb_keymap& layout(const std::string& names) {
        auto& map = keymaps_[names];
        if (!map) {
            const xkb_rule_names rmlvo{"evdev", "pc105", names.c_str(), "", ""};
            map.reset(
                xkb_keymap_new_from_names(context_.get(), &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS));
        }
        EXPECT_NE(map, nullptr) << "no keymap for " << names;
        return *map;
    }

    // Declared before keymaps_, so it is destroyed after them and every keymap is unreferenced
    // while its context still exists.
    std::unique_ptr<xkb_context, context_deleter> context_{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    std::map<std::string, keymap_ptr> keymaps_;
};

// held lists the keys a replay already holds. press lists the modifiers to press around the key,
// and lift lists held modifiers to release around it. group is the layout's index within the list.
struct plan_row {
    const char* layout;
    char32_t c;
    std::vector<std::uint16_t> held;
    std::uint16_t code;
    std::vector<std::uint16_t> press;
    std::vector<std::uint16_t> lift;
    std::uint32_t group = 0;
    bool caps_lock = false;
};

// Each row gives the layout, the character, what is held, and the expected key, presses and lifts.
// The optional group and Caps Lock follow.
TEST_F(XkbTyping, CharactersByTheirKeyAndModifiers) {
    const std::vector<std::uint16_t> none;
    const std::vector<std::uint16_t> shift{KEY_LEFTSHIFT};
    const std::vector<std::uint16_t> alt_gr{KEY_RIGHTALT};
    const plan_row rows[] = {
        {"us", U'a', none, KEY_A, none, none},
        {"us", U'A', none, KEY_A, shift, none},
        {"us", U'!', none, KEY_1, shift, none},
        {"us", U' ', none, KEY_SPACE, none, none},
        {"us", U'/', none, KEY_SLASH, none, none},
        // The main block's key over the keypad's, though the keypad's needs no Shift.
        {"us", U'+', none, KEY_EQUAL, shift, none},
        {"us", U'*', none, KEY_8, shift, none},
        {"us", U'(', none, KEY_9, shift, none},
        {"de", U'z', none, KEY_Y, none, none},
        {"de", U'Z', none, KEY_Y, shift, none},
        {"de", U'ü', none, KEY_LEFTBRACE, none, none},
        // AltGr is the right Alt, not the keymaps' extra Level3 key.
        {"de", U'@', none, KEY_Q, alt_gr, none},
        {"de", U'€', none, KEY_E, alt_gr, none},
        {"de", U'{', none, KEY_7, alt_gr, none},
        {"fr", U'a', none, KEY_Q, none, none},
        {"fr", U'&', none, KEY_1, none, none},
        {"fr", U'1', none, KEY_1, shift, none},
        {"fr", U'é', none, KEY_2, none, none},
        {"fr", U'M', none, KEY_SEMICOLON, shift, none},
        {"fr", U'@', none, KEY_0, alt_gr, none},
        // Keys a replay holds: a modifier in the way is let go around the key, one that
        // doesn't change the level stays (Ctrl+C is Ctrl+C).
        {"us", U'a', shift, KEY_A, none, shift},
        {"us", U'A', shift, KEY_A, none, none},
        {"us", U'c', {KEY_LEFTCTRL}, KEY_C, none, none},
        {"de", U'q', alt_gr, KEY_Q, none, alt_gr},
        {"de", U'@', alt_gr, KEY_Q, none, none},
        // The second layout of two.
        {"us,de", U'z', none, KEY_Y, none, none, 1},
        {"us,de", U'z', none, KEY_Z, none, none, 0},
        // Caps Lock on: Shift gives small letters, and digits and signs are as without it.
        {"us", U'a', none, KEY_A, shift, none, 0, true},
        {"us", U'A', none, KEY_A, none, none, 0, true},
        {"us", U'1', none, KEY_1, none, none, 0, true},
        {"us", U'!', none, KEY_1, shift, none, 0, true},
        {"us", U'a', shift, KEY_A, none, none, 0, true},
        {"us", U'A', shift, KEY_A, none, shift, 0, true},
        {"de", U'ü', none, KEY_LEFTBRACE, shift, none, 0, true},
        {"us,ru", U'ф', none, KEY_A, shift, none, 1, true},
    };
    for (const plan_row& r : rows) {
        std::ostringstream where;
        where << r.layout << " U+" << std::hex << static_cast<unsigned>(r.c)
              << (r.caps_lock ? " with Caps Lock" : "");
        // The trace names the layout and the code point in hex, so a failing row can be found
        // among the many.
        SCOPED_TRACE(where.str());
        xkb_keymap& map = layout(r.layout);
        // Caps Lock is passed as a locked-modifier mask with one bit at the Caps modifier's index
        // in this keymap.
        const xkb_mod_mask_t locked =
            r.caps_lock ? 1u << xkb_keymap_mod_get_index(&map, XKB_MOD_NAME_CAPS) : 0;
        // The character is turned into its keysym first, so the planner searches by keysym and not
        // by code point.
        const auto plan = plan_keysym(map, xkb_utf32_to_keysym(r.c), r.group, r.held, locked);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->code, r.code);
        EXPECT_EQ(plan->press, r.press);
        EXPECT_EQ(plan->lift, r.lift);
    }
}

// None of these characters appears on the plain us layout, and é is missing from de too, so no
// plan is returned.
TEST_F(XkbTyping, NothingForWhatTheLayoutLacks) {
    for (char32_t c : {U'é', U'€', U'한', U'😀'})
        EXPECT_FALSE(plan_keysym(layout("us"), xkb_utf32_to_keysym(c), 0, {}).has_value())
            << "U+" << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(plan_keysym(layout("de"), xkb_utf32_to_keysym(U'é'), 0, {}).has_value());
}

TEST_F(XkbTyping, NamedKeysWithoutACodeByTheirKeysym) {
    // Japanese layouts put Eisu on Caps Lock, at its base level.
    const auto plan = plan_keysym(layout("jp"), XKB_KEY_Eisu_toggle, 0, {});
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->code, KEY_CAPSLOCK);
    EXPECT_TRUE(plan->press.empty());
}

TEST_F(XkbTyping, VirtualKeymapTypesEachCharacterOnItsOwnKeyAtEveryLevel) {
    // Characters that ordinary layouts lack, so they must come from the generated keymap.
    const std::vector<std::uint32_t> keysyms{XKB_KEY_EuroSign, xkb_utf32_to_keysym(U'한'),
                                             xkb_utf32_to_keysym(U'😀'), xkb_utf32_to_keysym(U'é')};
    const std::string text = virtual_keymap_text(keysyms);
    keymap_ptr map(xkb_keymap_new_from_string(
        context_.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    ASSERT_NE(map, nullptr) << text;
    for (std::size_t i = 0; i < keysyms.size(); ++i) {
        // Keys are numbered from 1 in the order of the keysym list.
        const auto code = static_cast<std::uint16_t>(i + 1);
        for (bool shifted : {false, true}) {
            // A fresh state for each check keeps a Shift mask from the previous pass from carrying
            // over.
            std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(map.get()),
                                                                         xkb_state_unref);
            const xkb_mod_index_t shift = xkb_keymap_mod_get_index(map.get(), XKB_MOD_NAME_SHIFT);
            xkb_state_update_mask(state.get(), shifted ? 1u << shift : 0, 0, 0, 0, 0, 0);
            // xkbcommon keycodes are evdev codes plus 8, so evdev code 1 is xkb key 9.
            EXPECT_EQ(xkb_state_key_get_one_sym(state.get(), code + 8), keysyms[i])
                << "key " << code << (shifted ? " with Shift" : "");
        }
        // The planner finds it there too, with no modifier.
        const auto plan = plan_keysym(*map, keysyms[i], 0, {});
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->code, code);
        EXPECT_TRUE(plan->press.empty());
    }
    // Known again as it comes back from the compositor, which hands keymaps round as
    // xkbcommon writes them.
    EXPECT_TRUE(is_virtual_keymap_text(text));
    // xkb_keymap_get_as_string returns memory that must be released with free, hence the deleter.
    std::unique_ptr<char, decltype(&std::free)> written(
        xkb_keymap_get_as_string(map.get(), XKB_KEYMAP_FORMAT_TEXT_V1), std::free);
    EXPECT_TRUE(is_virtual_keymap_text(written.get()));
    std::unique_ptr<char, decltype(&std::free)> layout_text(
        xkb_keymap_get_as_string(&layout("us"), XKB_KEYMAP_FORMAT_TEXT_V1), std::free);
    // An ordinary compiled layout must not be taken for the generated keymap.
    EXPECT_FALSE(is_virtual_keymap_text(layout_text.get()));
}

} // namespace
} // namespace keyloom::wayland
