// SPDX-License-Identifier: MIT
#pragma once

#include "input/button.hpp"
#include "input/key.hpp"
#include "input/number.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace keyloom {

// What playback does with a record of the macro file.
enum class record_kind : std::uint8_t {
    move,
    click,
    scroll,
    key_press,
    key_release,
    ignored,    // a "type" other than the five: only its wait counts
    unplayable, // a shape the worker can't use: the replay ends here
};

// One record of the macro file, decoded once. A million of them are held for a long recording,
// so the record stays small: the key and button texts live once per file in macro_data's tables.
struct macro_record {
    // An integer or a double; which of the two is in the flags.
    union value_slot {
        std::int64_t integer;
        double real;
    };

    double time = 0.0;      // not set for unplayable
    value_slot x{}, y{};    // x and y of a move or click, dx and dy of a scroll
    std::uint32_t text = 0; // keys[text] of a key record, buttons[text] of a click
    record_kind kind = record_kind::ignored;
    std::uint8_t flags = 0; // the bits below
    static constexpr std::uint8_t x_is_real = 1, y_is_real = 2, pressed = 4;
};
static_assert(sizeof(macro_record) <= 32, "a long recording holds millions of records");

inline number record_x(const macro_record& r) {
    return r.flags & macro_record::x_is_real ? number{r.x.real} : number{r.x.integer};
}
inline number record_y(const macro_record& r) {
    return r.flags & macro_record::y_is_real ? number{r.y.real} : number{r.y.integer};
}
// A scroll record keeps its wheel amounts in the same two numbers: dx in x, dy in y.
inline number record_dx(const macro_record& r) {
    return record_x(r);
}
inline number record_dy(const macro_record& r) {
    return record_y(r);
}
inline bool record_pressed(const macro_record& r) {
    return r.flags & macro_record::pressed;
}

// Whatever the button choice makes of a button text.
using macro_button = decltype(choose_button(std::string_view{}));

// A distinct key text of the file; `k` is empty when parse_key can't decode it, and for the
// entry of key records without a usable "key" member.
struct key_entry {
    std::string text;
    std::optional<key> k;
};

// A distinct button text of the file; and one entry, with no text and the right button, for
// all texts too long to name a button, which are never kept.
struct button_entry {
    std::string text;
    macro_button button;
};

// The macro file as the worker plays it: the records in file order, and the tables their
// `text` indexes.
struct macro_data {
    std::vector<macro_record> records;
    std::vector<key_entry> keys;
    std::vector<button_entry> buttons;
};

struct text_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};
using text_index = std::unordered_map<std::string, std::uint32_t, text_hash, std::equal_to<>>;

// Builds a macro_data record by record, decoding each distinct key and button text once.
struct macro_builder {
    macro_data data;
    text_index key_of_text;
    text_index button_of_text;
    std::optional<std::uint32_t> no_key;      // the entry for a key record without a key text
    std::optional<std::uint32_t> long_button; // the entry for a button text too long to keep
    std::uint32_t last_key = 0;               // the entries of the texts met last
    std::uint32_t last_button = 0;
};

void add_move(macro_builder& b, double time, number x, number y);
// No button text: one too long to name any button, which the right button stands for.
void add_click(macro_builder& b, double time, number x, number y,
               std::optional<std::string_view> button, bool pressed);
void add_scroll(macro_builder& b, double time, number dx, number dy);
// `kind` is key_press or key_release; no text when the record has no "key" that is text, or one
// too long to name any key: the key can't be typed, and the record is skipped.
void add_key(macro_builder& b, record_kind kind, double time, std::optional<std::string_view> text);
void add_ignored(macro_builder& b, double time);
void add_unplayable(macro_builder& b);

// Whether the records end at an unplayable one: nothing after it is ever played. Asked for
// every element the reader meets, so it stays inline.
inline bool ends_unplayable(const macro_builder& b) {
    return !b.data.records.empty() && b.data.records.back().kind == record_kind::unplayable;
}

// Adds the records of `part`, a builder of the records that follow, as if they had been added
// to `into` one by one; their texts, already decoded, are taken over.
void append(macro_builder& into, macro_builder&& part);

} // namespace keyloom
