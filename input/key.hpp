// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace keyloom {

// Keys that are stored by name ("Key." + name). One table for every platform, so a macro
// recorded on one system replays on another.
// clang-format off
enum class named_key : std::uint8_t {
    shift_l, shift_r, ctrl_l, ctrl_r, alt_l, alt_r, alt_gr, cmd_l, cmd_r,
    enter, esc, tab, space, backspace, delete_, insert, home, end, page_up, page_down,
    up, down, left, right, caps_lock, num_lock, scroll_lock, print_screen, pause, menu,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24,
    media_play_pause, media_next, media_previous,
    media_volume_up, media_volume_down, media_volume_mute,
    // The input method keys of Korean and Japanese keyboards.
    hangul, hanja, kana, henkan, muhenkan, eisu,
};
// clang-format on
inline constexpr int named_key_count = static_cast<int>(named_key::eisu) + 1;

enum class key_kind : std::uint8_t {
    named,     // `name` is set
    character, // `value` is the Unicode code point the key types
    code,      // `value` is the platform's own number for a key with neither name nor
               // character (an X keysym, a Windows virtual-key code); text "<N>"
};

struct key {
    key_kind kind = key_kind::character;
    named_key name = named_key::esc;
    std::uint32_t value = 0;

    static constexpr key named(named_key n) { return {key_kind::named, n, 0}; }
    static constexpr key character(char32_t c) { return {key_kind::character, named_key::esc, c}; }
    static constexpr key code(std::uint32_t v) { return {key_kind::code, named_key::esc, v}; }

    friend constexpr bool operator==(const key& a, const key& b) {
        if (a.kind != b.kind)
            return false;
        return a.kind == key_kind::named ? a.name == b.name : a.value == b.value;
    }
};

} // namespace keyloom
