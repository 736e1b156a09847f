// SPDX-License-Identifier: MIT
#include "input/key_text.hpp"

#include "input/text_limit.hpp"
#include "input/utf8.hpp"

#include <array>
#include <charconv>

namespace keyloom {

namespace {

// In the order of `named_key`, so a key's name is found by its value.
// clang-format off
constexpr std::array<std::string_view, named_key_count> names = {
    "shift_l", "shift_r", "ctrl_l", "ctrl_r", "alt_l", "alt_r", "alt_gr", "cmd_l", "cmd_r",
    "enter", "esc", "tab", "space", "backspace", "delete", "insert", "home", "end",
    "page_up", "page_down", "up", "down", "left", "right",
    "caps_lock", "num_lock", "scroll_lock", "print_screen", "pause", "menu",
    "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12",
    "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24",
    "media_play_pause", "media_next", "media_previous",
    "media_volume_up", "media_volume_down", "media_volume_mute",
    "hangul", "hanja", "kana", "henkan", "muhenkan", "eisu",
};
// clang-format on

struct alias {
    std::string_view name;
    named_key key;
};
constexpr std::array<alias, 4> aliases = {{
    {"shift", named_key::shift_l},
    {"ctrl", named_key::ctrl_l},
    {"alt", named_key::alt_l},
    {"cmd", named_key::cmd_l},
}};

constexpr std::string_view named_prefix = "Key.";

// Every occurrence of `part` taken out in one pass, as a plain text replace does it: the
// pieces left on either side are not searched again.
std::string remove_all(std::string_view text, std::string_view part) {
    std::string rest;
    rest.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, from)) {
        rest.append(text, from, at - from);
        from = at + part.size();
    }
    rest.append(text, from);
    return rest;
}

bool is_one_code_point(std::string_view text) {
    if (text.empty())
        return false;
    const utf8_step step = decode_utf8(text, 0);
    return step.valid && step.length == text.size();
}

// One character between quotes loses just the quotes, so "'''" is the apostrophe key itself.
// Every other text loses every apostrophe, the way files that quote keys in other ways
// ("''a''", "'a") have always been read.
std::string character_text(std::string_view text) {
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        const std::string_view inner = text.substr(1, text.size() - 2);
        if (is_one_code_point(inner))
            return std::string(inner);
    }
    return remove_all(text, "'");
}

bool is_code_text(std::string_view text) {
    if (text.size() < 3 || text.front() != '<' || text.back() != '>')
        return false;
    for (char c : text.substr(1, text.size() - 2))
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::string_view key_name(named_key k) {
    return names[static_cast<std::size_t>(k)];
}

std::optional<named_key> find_named_key(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<named_key>(i);
    for (const alias& a : aliases)
        if (a.name == name)
            return a.key;
    return std::nullopt;
}

std::string key_text(const key& k) {
    std::string text;
    switch (k.kind) {
    case key_kind::named:
        text = named_prefix;
        text += key_name(k.name);
        break;
    case key_kind::character:
        text = '\'';
        append_utf8(text, static_cast<char32_t>(k.value));
        text += '\'';
        break;
    case key_kind::code:
        text = '<';
        text += std::to_string(k.value);
        text += '>';
        break;
    }
    return text;
}

key parse_key(std::string_view text) {
    // Refused before anything copies it: a long text would be copied whole several times over.
    if (text.size() > max_key_text_bytes)
        throw bad_key_text("longer than any key text: " + std::to_string(text.size()) + " bytes");
    if (text.starts_with(named_prefix)) {
        const std::string name = remove_all(text, named_prefix);
        if (const auto found = find_named_key(name))
            return key::named(*found);
        throw bad_key_text("no named key \"" + name + "\"");
    }
    const std::string rest = character_text(text);
    if (is_code_text(rest)) {
        std::uint32_t value = 0;
        const char* first = rest.data() + 1;
        const char* last = rest.data() + rest.size() - 1;
        const auto result = std::from_chars(first, last, value);
        if (result.ec != std::errc{} || result.ptr != last)
            throw bad_key_text("key code out of range: " + rest);
        return key::code(value);
    }
    // Only a single character can be typed as one key press; an empty rest ("''"), several
    // characters or broken UTF-8 name no key the synthesizer could press.
    if (is_one_code_point(rest))
        return key::character(decode_utf8(rest, 0).code_point);
    throw bad_key_text("not a single character: \"" + std::string(text) + "\"");
}

} // namespace keyloom
