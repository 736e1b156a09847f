// SPDX-License-Identifier: MIT
#include "platform/wayland/evdev_keys.hpp"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <cstddef>

namespace keyloom::wayland {

namespace {

// This pairs a kernel key code with a named key. The order of code_names matters in both
// directions of lookup.
struct code_name {
    std::uint16_t code;
    named_key name;
};

// The first entry of a code names it; a name's first entry is the code it is pressed by.
constexpr std::array code_names{
    code_name{KEY_LEFTSHIFT, named_key::shift_l},
    code_name{KEY_RIGHTSHIFT, named_key::shift_r},
    code_name{KEY_LEFTCTRL, named_key::ctrl_l},
    code_name{KEY_RIGHTCTRL, named_key::ctrl_r},
    code_name{KEY_LEFTALT, named_key::alt_l},
    code_name{KEY_RIGHTALT, named_key::alt_r},
    code_name{KEY_RIGHTALT, named_key::alt_gr},
    code_name{KEY_LEFTMETA, named_key::cmd_l},
    code_name{KEY_RIGHTMETA, named_key::cmd_r},
    code_name{KEY_ENTER, named_key::enter},
    code_name{KEY_KPENTER, named_key::enter},
    code_name{KEY_ESC, named_key::esc},
    code_name{KEY_TAB, named_key::tab},
    code_name{KEY_SPACE, named_key::space},
    code_name{KEY_BACKSPACE, named_key::backspace},
    code_name{KEY_DELETE, named_key::delete_},
    code_name{KEY_INSERT, named_key::insert},
    code_name{KEY_HOME, named_key::home},
    code_name{KEY_END, named_key::end},
    code_name{KEY_PAGEUP, named_key::page_up},
    code_name{KEY_PAGEDOWN, named_key::page_down},
    code_name{KEY_UP, named_key::up},
    code_name{KEY_DOWN, named_key::down},
    code_name{KEY_LEFT, named_key::left},
    code_name{KEY_RIGHT, named_key::right},
    code_name{KEY_CAPSLOCK, named_key::caps_lock},
    code_name{KEY_NUMLOCK, named_key::num_lock},
    code_name{KEY_SCROLLLOCK, named_key::scroll_lock},
    code_name{KEY_SYSRQ, named_key::print_screen}, // the keymaps' Print key
    code_name{KEY_PAUSE, named_key::pause},
    code_name{KEY_COMPOSE, named_key::menu}, // the keymaps' Menu key
    code_name{KEY_F1, named_key::f1},
    code_name{KEY_F2, named_key::f2},
    code_name{KEY_F3, named_key::f3},
    code_name{KEY_F4, named_key::f4},
    code_name{KEY_F5, named_key::f5},
    code_name{KEY_F6, named_key::f6},
    code_name{KEY_F7, named_key::f7},
    code_name{KEY_F8, named_key::f8},
    code_name{KEY_F9, named_key::f9},
    code_name{KEY_F10, named_key::f10},
    code_name{KEY_F11, named_key::f11},
    code_name{KEY_F12, named_key::f12},
    code_name{KEY_F13, named_key::f13},
    code_name{KEY_F14, named_key::f14},
    code_name{KEY_F15, named_key::f15},
    code_name{KEY_F16, named_key::f16},
    code_name{KEY_F17, named_key::f17},
    code_name{KEY_F18, named_key::f18},
    code_name{KEY_F19, named_key::f19},
    code_name{KEY_F20, named_key::f20},
    code_name{KEY_F21, named_key::f21},
    code_name{KEY_F22, named_key::f22},
    code_name{KEY_F23, named_key::f23},
    code_name{KEY_F24, named_key::f24},
    code_name{KEY_PLAYPAUSE, named_key::media_play_pause},
    code_name{KEY_NEXTSONG, named_key::media_next},
    code_name{KEY_PREVIOUSSONG, named_key::media_previous},
    code_name{KEY_VOLUMEUP, named_key::media_volume_up},
    code_name{KEY_VOLUMEDOWN, named_key::media_volume_down},
    code_name{KEY_MUTE, named_key::media_volume_mute},
    code_name{KEY_HANGEUL, named_key::hangul},
    code_name{KEY_HANJA, named_key::hanja},
    code_name{KEY_KATAKANAHIRAGANA, named_key::kana},
    code_name{KEY_HENKAN, named_key::henkan},
    code_name{KEY_MUHENKAN, named_key::muhenkan},
};

// The table is walked from its end, so an earlier entry overwrites a later one for the same name.
// For example, enter gets KEY_ENTER rather than KEY_KPENTER, while alt_r and alt_gr both get
// KEY_RIGHTALT. A name with no entry, such as eisu, keeps 0.
constexpr std::array<std::uint16_t, named_key_count> make_code_for_name() {
    std::array<std::uint16_t, named_key_count> codes{};
    for (auto it = code_names.rbegin(); it != code_names.rend(); ++it)
        codes[static_cast<std::size_t>(it->name)] = it->code;
    return codes;
}

// This is built at compile time, so evdev_code_for is a single array index.
constexpr std::array<std::uint16_t, named_key_count> code_for_name = make_code_for_name();

} // namespace

// k must be below named_key_count; a result of 0 means the name has no key code.
std::uint16_t evdev_code_for(named_key k) {
    return code_for_name[static_cast<std::size_t>(k)];
}

// The scan returns the first match. KEY_RIGHTALT therefore always gives alt_r and never alt_gr,
// KEY_KPENTER gives enter, and a code that is not in the table gives nothing.
std::optional<named_key> named_key_for_code(std::uint16_t code) {
    for (const code_name& entry : code_names)
        if (entry.code == code)
            return entry.name;
    return std::nullopt;
}

// Only eisu, which has no entry in code_names, gets a keysym here; every other name gives 0.
std::uint32_t keysym_for_codeless(named_key k) {
    return k == named_key::eisu ? XKB_KEY_Eisu_toggle : 0;
}

} // namespace keyloom::wayland
