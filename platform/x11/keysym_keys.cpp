// SPDX-License-Identifier: MIT
#include "platform/x11/keysym_keys.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

namespace keyloom {

namespace {

struct keysym_name {
    std::uint32_t keysym;
    named_key name;
};

// The first entry for a name is the keysym a synthesizer presses; later ones are further keysyms
// the same key produces on some keymap or modifier state.
constexpr std::array keysym_names{
    keysym_name{XK_Shift_L, named_key::shift_l},
    keysym_name{XK_Shift_R, named_key::shift_r},
    keysym_name{XK_Control_L, named_key::ctrl_l},
    keysym_name{XK_Control_R, named_key::ctrl_r},
    keysym_name{XK_Alt_L, named_key::alt_l},
    keysym_name{XK_Meta_L, named_key::alt_l}, // Shift+Alt on the usual keymaps
    keysym_name{XK_Alt_R, named_key::alt_r},
    keysym_name{XK_Meta_R, named_key::alt_r},
    keysym_name{XK_ISO_Level3_Shift, named_key::alt_gr},
    keysym_name{XK_Mode_switch, named_key::alt_gr},
    keysym_name{XK_Super_L, named_key::cmd_l},
    keysym_name{XK_Super_R, named_key::cmd_r},
    keysym_name{XK_Return, named_key::enter},
    keysym_name{XK_KP_Enter, named_key::enter},
    keysym_name{XK_Escape, named_key::esc},
    keysym_name{XK_Tab, named_key::tab},
    keysym_name{XK_ISO_Left_Tab, named_key::tab}, // Shift+Tab
    keysym_name{XK_KP_Tab, named_key::tab},
    keysym_name{XK_space, named_key::space},
    keysym_name{XK_KP_Space, named_key::space},
    keysym_name{XK_BackSpace, named_key::backspace},
    keysym_name{XK_Delete, named_key::delete_},
    keysym_name{XK_KP_Delete, named_key::delete_},
    keysym_name{XK_Insert, named_key::insert},
    keysym_name{XK_KP_Insert, named_key::insert},
    keysym_name{XK_Home, named_key::home},
    keysym_name{XK_KP_Home, named_key::home},
    keysym_name{XK_End, named_key::end},
    keysym_name{XK_KP_End, named_key::end},
    keysym_name{XK_Prior, named_key::page_up},
    keysym_name{XK_KP_Prior, named_key::page_up},
    keysym_name{XK_Next, named_key::page_down},
    keysym_name{XK_KP_Next, named_key::page_down},
    keysym_name{XK_Up, named_key::up},
    keysym_name{XK_KP_Up, named_key::up},
    keysym_name{XK_Down, named_key::down},
    keysym_name{XK_KP_Down, named_key::down},
    keysym_name{XK_Left, named_key::left},
    keysym_name{XK_KP_Left, named_key::left},
    keysym_name{XK_Right, named_key::right},
    keysym_name{XK_KP_Right, named_key::right},
    keysym_name{XK_Caps_Lock, named_key::caps_lock},
    keysym_name{XK_Num_Lock, named_key::num_lock},
    keysym_name{XK_Scroll_Lock, named_key::scroll_lock},
    keysym_name{XK_Print, named_key::print_screen},
    keysym_name{XK_Sys_Req, named_key::print_screen}, // Alt+Print
    keysym_name{XK_Pause, named_key::pause},
    keysym_name{XK_Break, named_key::pause}, // Ctrl+Pause
    keysym_name{XK_Menu, named_key::menu},
    keysym_name{XK_F1, named_key::f1},
    keysym_name{XK_F2, named_key::f2},
    keysym_name{XK_F3, named_key::f3},
    keysym_name{XK_F4, named_key::f4},
    keysym_name{XK_F5, named_key::f5},
    keysym_name{XK_F6, named_key::f6},
    keysym_name{XK_F7, named_key::f7},
    keysym_name{XK_F8, named_key::f8},
    keysym_name{XK_F9, named_key::f9},
    keysym_name{XK_F10, named_key::f10},
    keysym_name{XK_F11, named_key::f11},
    keysym_name{XK_F12, named_key::f12},
    keysym_name{XK_F13, named_key::f13},
    keysym_name{XK_F14, named_key::f14},
    keysym_name{XK_F15, named_key::f15},
    keysym_name{XK_F16, named_key::f16},
    keysym_name{XK_F17, named_key::f17},
    keysym_name{XK_F18, named_key::f18},
    keysym_name{XK_F19, named_key::f19},
    keysym_name{XK_F20, named_key::f20},
    keysym_name{XK_F21, named_key::f21},
    keysym_name{XK_F22, named_key::f22},
    keysym_name{XK_F23, named_key::f23},
    keysym_name{XK_F24, named_key::f24},
    keysym_name{XF86XK_AudioPlay, named_key::media_play_pause},
    keysym_name{XF86XK_AudioPause, named_key::media_play_pause},
    keysym_name{XF86XK_AudioNext, named_key::media_next},
    keysym_name{XF86XK_AudioPrev, named_key::media_previous},
    keysym_name{XF86XK_AudioRaiseVolume, named_key::media_volume_up},
    keysym_name{XF86XK_AudioLowerVolume, named_key::media_volume_down},
    keysym_name{XF86XK_AudioMute, named_key::media_volume_mute},
    keysym_name{XK_Hangul, named_key::hangul},
    keysym_name{XK_Hangul_Hanja, named_key::hanja},
    keysym_name{XK_Hiragana_Katakana, named_key::kana},
    keysym_name{XK_Hiragana, named_key::kana},
    keysym_name{XK_Katakana, named_key::kana},
    keysym_name{XK_Henkan_Mode, named_key::henkan},
    keysym_name{XK_Kanji, named_key::henkan}, // the same key on older Japanese keymaps
    keysym_name{XK_Muhenkan, named_key::muhenkan},
    keysym_name{XK_Eisu_toggle, named_key::eisu},
};

constexpr std::array<std::uint32_t, named_key_count> make_keysym_for_name() {
    std::array<std::uint32_t, named_key_count> keysyms{};
    for (auto it = keysym_names.rbegin(); it != keysym_names.rend(); ++it)
        keysyms[static_cast<std::size_t>(it->name)] = it->keysym;
    return keysyms;
}

constexpr auto keysym_for_name = make_keysym_for_name();

constexpr bool every_name_has_a_keysym() {
    for (std::uint32_t keysym : keysym_for_name)
        if (keysym == 0)
            return false;
    return true;
}
static_assert(every_name_has_a_keysym());

constexpr bool is_keypad_keysym(std::uint32_t keysym) {
    return keysym >= XK_KP_Space && keysym <= XK_KP_9;
}

} // namespace

std::optional<named_key> named_key_for_keysym(std::uint32_t keysym) {
    for (const keysym_name& entry : keysym_names)
        if (entry.keysym == keysym)
            return entry.name;
    return std::nullopt;
}

std::uint32_t keysym_for_named_key(named_key k) {
    return keysym_for_name[static_cast<std::size_t>(k)];
}

key key_for_keysyms(std::uint32_t base_keysym, std::uint32_t looked_up_keysym) {
    // A keypad key is named by what it does now: with Num Lock its digit is a character, without
    // it KP_Home is the home key. Any other key is named by its base level, so Shift or AltGr
    // on a named key (Shift+Tab gives ISO_Left_Tab) leaves the name alone.
    if (is_keypad_keysym(looked_up_keysym)) {
        if (auto name = named_key_for_keysym(looked_up_keysym))
            return key::named(*name);
    } else if (auto name = named_key_for_keysym(base_keysym)) {
        return key::named(*name);
    } else if (auto shifted = named_key_for_keysym(looked_up_keysym)) {
        return key::named(*shifted);
    }
    std::uint32_t keysym = looked_up_keysym != 0 ? looked_up_keysym : base_keysym;
    char32_t c = xkb_keysym_to_utf32(keysym);
    // Control characters (Linefeed, Clear) type nothing visible; keep them as codes so they
    // replay as the key they were.
    if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0))
        return key::character(c);
    return key::code(keysym);
}

} // namespace keyloom
