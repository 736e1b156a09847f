// SPDX-License-Identifier: MIT
#include "macro/macro_data.hpp"

#include "input/key_text.hpp"

#include <variant>

namespace keyloom {
namespace {

// Stores an integer in `integer` and leaves the flag clear, or a double in `real` and sets
// `real_flag`, so record_x and record_y read the member that was written. Flags are only ever
// added here, so this relies on the record starting with flags 0, as add() leaves it.
void set_value(macro_record& r, macro_record::value_slot& slot, std::uint8_t real_flag, number n) {
    if (const auto* i = std::get_if<std::int64_t>(&n)) {
        slot.integer = *i;
    } else {
        slot.real = std::get<double>(n);
        r.flags |= real_flag;
    }
}

// Appends a default record (flags 0, text 0) and returns it. The reference lasts only until the
// next record is added, since the vector may reallocate.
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

// A text that parse_key rejects still gets its entry, with an empty `k`. Its records are kept, but
// their key can't be typed.
std::optional<key> decode_key(std::string_view text) {
    try {
        return parse_key(text);
    } catch (const bad_key_text&) {
        return std::nullopt;
    }
}

// The entry of a text in `entries`, made by `make` when the text is new.
template <typename Entry, typename Make>
std::uint32_t find_entry(std::vector<Entry>& entries, text_index& index_of, std::string_view text,
                         Make&& make) {
    // Looks the text up as a string_view through the transparent hash, with no string built. The
    // new index is the table's size before the push, so `index_of[text]` always names the entry's
    // position.
    if (const auto found = index_of.find(text); found != index_of.end())
        return found->second;
    const auto index = static_cast<std::uint32_t>(entries.size());
    index_of.emplace(std::string(text), index); // before make(), which may move the text away
    entries.push_back(make());
    return index;
}

std::uint32_t find_key(macro_builder& b, std::string_view text) {
    return find_entry(b.data.keys, b.key_of_text, text, [&] {
        return key_entry{std::string(text), decode_key(text)};
    });
}

std::uint32_t find_button(macro_builder& b, std::string_view text) {
    return find_entry(b.data.buttons, b.button_of_text, text, [&] {
        return button_entry{std::string(text), choose_button(text)};
    });
}

// Made once, on first need, with no text and no key. It is never put in `key_of_text`.
std::uint32_t no_key_index(macro_builder& b) {
    if (!b.no_key) {
        b.no_key = static_cast<std::uint32_t>(b.data.keys.size());
        b.data.keys.push_back({});
    }
    return *b.no_key;
}

// A press and its release name the same text, so the text before is tried first.
std::uint32_t key_index(macro_builder& b, std::string_view text) {
    // `last_key` starts at 0, and the size check covers an empty table. For example, pressing "a"
    // and then releasing "a" finds keys[last_key] on the second call without a hash lookup.
    if (b.last_key < b.data.keys.size() && b.data.keys[b.last_key].text == text)
        return b.last_key;
    b.last_key = find_key(b, text);
    return b.last_key;
}

// Made once, with no text and the right button, for every click whose button text was too long to
// keep.
std::uint32_t long_button_index(macro_builder& b) {
    if (!b.long_button) {
        b.long_button = static_cast<std::uint32_t>(b.data.buttons.size());
        b.data.buttons.push_back({std::string(), right_button});
    }
    return *b.long_button;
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

void add_click(macro_builder& b, double time, number x, number y,
               std::optional<std::string_view> button, bool pressed) {
    const std::uint32_t index = button ? button_index(b, *button) : long_button_index(b);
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
    const std::uint32_t index = text ? key_index(b, *text) : no_key_index(b);
    add(b, kind, time).text = index;
}

void add_ignored(macro_builder& b, double time) {
    add(b, record_kind::ignored, time);
}

// Time stays 0: playback ends at this record, so its time is never used.
void add_unplayable(macro_builder& b) {
    add(b, record_kind::unplayable, 0.0);
}

void append(macro_builder& into, macro_builder&& part) {
    // Nothing after an unplayable record is played, so all of `part` is dropped.
    if (ends_unplayable(into))
        return;
    // Maps each of part's key indexes to into's. Part's no-key entry maps to into's own. Any other
    // entry is matched by text, or moved into `into` when new. Example: part keys ["a","b"], with
    // into holding "b" at 3, gives key_at = [new index, 3].
    std::vector<std::uint32_t> key_at(part.data.keys.size());
    for (std::uint32_t i = 0; i < key_at.size(); ++i) {
        key_entry& entry = part.data.keys[i];
        key_at[i] = part.no_key == i ? no_key_index(into)
                                     : find_entry(into.data.keys, into.key_of_text, entry.text,
                                                  [&] { return std::move(entry); });
    }
    std::vector<std::uint32_t> button_at(part.data.buttons.size());
    for (std::uint32_t i = 0; i < button_at.size(); ++i) {
        button_entry& entry = part.data.buttons[i];
        button_at[i] = part.long_button == i
                           ? long_button_index(into)
                           : find_entry(into.data.buttons, into.button_of_text, entry.text,
                                        [&] { return std::move(entry); });
    }
    // Only key and click records index a table. The other kinds keep their text of 0.
    for (macro_record& r : part.data.records) {
        if (r.kind == record_kind::key_press || r.kind == record_kind::key_release)
            r.text = key_at[r.text];
        else if (r.kind == record_kind::click)
            r.text = button_at[r.text];
    }
    into.data.records.insert(into.data.records.end(), part.data.records.begin(),
                             part.data.records.end());
    // Releases part's records. Its tables may now hold moved-from entries.
    part.data.records = {};
}

} // namespace keyloom
