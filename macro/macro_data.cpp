// SPDX-License-Identifier: MIT
#include "macro/macro_data.hpp"

#include "macro/key_text.hpp"

#include <variant>

namespace keyloom {
namespace {

void set_value(macro_record& r, macro_record::value_slot& slot, std::uint8_t real_flag, number n) {
    if (const auto* i = std::get_if<std::int64_t>(&n)) {
        slot.integer = *i;
    } else {
        slot.real = std::get<double>(n);
        r.flags |= real_flag;
    }
}

macro_record& add(macro_builder& b, record_kind kind, double time) {
    macro_record& r = b.data.records.emplace_back();
    r.kind = kind;
    r.time = time;
    return r;
}

void set_pair(macro_record& r, number x, number y) {
    set_value(r, r.x, macro_record::x_is_real, x);
    set_value(r, r.y, macro_record::y_is_real, y);
}

std::optional<key> decode_key(std::string_view text) {
    try {
        return parse_key(text);
    } catch (const bad_key_text&) {
        return std::nullopt;
    }
}

std::uint32_t find_key(macro_builder& b, std::string_view text) {
    if (const auto found = b.key_of_text.find(text); found != b.key_of_text.end())
        return found->second;
    const auto index = static_cast<std::uint32_t>(b.data.keys.size());
    b.data.keys.push_back({std::string(text), decode_key(text)});
    b.key_of_text.emplace(std::string(text), index);
    return index;
}

std::uint32_t find_button(macro_builder& b, std::string_view text) {
    if (const auto found = b.button_of_text.find(text); found != b.button_of_text.end())
        return found->second;
    const auto index = static_cast<std::uint32_t>(b.data.buttons.size());
    b.data.buttons.push_back({std::string(text), choose_button(text)});
    b.button_of_text.emplace(std::string(text), index);
    return index;
}

// A press and its release name the same text, so the text before is tried first.
std::uint32_t key_index(macro_builder& b, std::string_view text) {
    if (b.last_key < b.data.keys.size() && b.data.keys[b.last_key].text == text)
        return b.last_key;
    b.last_key = find_key(b, text);
    return b.last_key;
}

std::uint32_t button_index(macro_builder& b, std::string_view text) {
    if (b.last_button < b.data.buttons.size() && b.data.buttons[b.last_button].text == text)
        return b.last_button;
    b.last_button = find_button(b, text);
    return b.last_button;
}

} // namespace

void add_move(macro_builder& b, double time, number x, number y) {
    set_pair(add(b, record_kind::move, time), x, y);
}

void add_click(macro_builder& b, double time, number x, number y, std::string_view button,
               bool pressed) {
    const std::uint32_t index = button_index(b, button);
    macro_record& r = add(b, record_kind::click, time);
    set_pair(r, x, y);
    r.text = index;
    if (pressed)
        r.flags |= macro_record::pressed;
}

void add_scroll(macro_builder& b, double time, number dx, number dy) {
    set_pair(add(b, record_kind::scroll, time), dx, dy);
}

void add_key(macro_builder& b, record_kind kind, double time,
             std::optional<std::string_view> text) {
    std::uint32_t index = 0;
    if (text) {
        index = key_index(b, *text);
    } else {
        if (!b.no_key) {
            b.no_key = static_cast<std::uint32_t>(b.data.keys.size());
            b.data.keys.push_back({});
        }
        index = *b.no_key;
    }
    add(b, kind, time).text = index;
}

void add_ignored(macro_builder& b, double time) {
    add(b, record_kind::ignored, time);
}

void add_unplayable(macro_builder& b) {
    add(b, record_kind::unplayable, 0.0);
}

} // namespace keyloom
