// SPDX-License-Identifier: MIT
#include "input/button.hpp"
#include "input/key_text.hpp"
#include "input/text_limit.hpp"
#include "macro/macro_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace keyloom {
namespace {

// The names are part of the file format: a macro saved by one build must replay on another.
// The golden file holds a press and a release of every named key, as a saved macro does.
TEST(NamedKeys, EveryNameOfTheGoldenFileReadsAsItsOwnKeyAndIsWrittenBackTheSame) {
    const macro_data data = read_macro(std::filesystem::path(KEYLOOM_FIXTURES) / "named_keys.json");
    std::set<int> keys;
    std::size_t key_records = 0;
    for (const macro_record& r : data.records) {
        ASSERT_TRUE(r.kind == record_kind::key_press || r.kind == record_kind::key_release);
        ++key_records;
        const auto& entry = data.keys[r.text];
        ASSERT_TRUE(entry.k.has_value());
        ASSERT_EQ(entry.k->kind, key_kind::named);
        keys.insert(static_cast<int>(entry.k->name));
        // Written back, the key has the text it was read from.
        const std::string text = key_text(*entry.k);
        EXPECT_EQ(parse_key(text), *entry.k) << text;
        EXPECT_EQ("Key." + std::string(key_name(entry.k->name)), text);
    }
    EXPECT_EQ(key_records, 2u * named_key_count);
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(named_key_count)) << "a name is missing";
    EXPECT_EQ(key_text(key::named(named_key::f12)), "Key.f12");
}

TEST(NamedKeys, AliasesNameTheLeftHandKeys) {
    const std::pair<const char*, named_key> cases[] = {
        {"shift", named_key::shift_l},
        {"ctrl", named_key::ctrl_l},
        {"alt", named_key::alt_l},
        {"cmd", named_key::cmd_l},
    };
    for (const auto& [name, k] : cases) {
        EXPECT_EQ(find_named_key(name), k);
        EXPECT_EQ(parse_key(std::string("Key.") + name), key::named(k)) << name;
    }
    EXPECT_EQ(find_named_key("Shift"), std::nullopt);
    EXPECT_EQ(find_named_key(""), std::nullopt);
}

TEST(KeyText, CharacterAndCodeKeysRoundTrip) {
    const std::pair<key, const char*> cases[] = {
        {key::character(U'a'), "'a'"},
        {key::character(U'A'), "'A'"},
        {key::character(U'<'), "'<'"},
        {key::character(U'"'), "'\"'"},
        {key::character(U'\\'), "'\\'"},
        {key::character(U'ö'), "'\xc3\xb6'"},
        {key::character(U'한'), "'\xed\x95\x9c'"},
        {key::character(U'😀'), "'\xf0\x9f\x98\x80'"},
        {key::code(65105), "<65105>"},
        {key::code(0), "<0>"},
        {key::code(4294967295u), "<4294967295>"},
    };
    for (const auto& [k, text] : cases) {
        EXPECT_EQ(key_text(k), text);
        EXPECT_EQ(parse_key(text), k) << text;
    }
}

TEST(ParseKey, ReadsWhatTheFileMayHold) {
    const std::pair<const char*, key> cases[] = {
        {"Key.Key.f12", key::named(named_key::f12)}, // every "Key." goes
        {"Key.fKey.12", key::named(named_key::f12)},
        {"Key.shiftKey.", key::named(named_key::shift_l)},
        {"a", key::character(U'a')}, // apostrophes are optional
        {"'a", key::character(U'a')},
        {"''a''", key::character(U'a')},
        {"'<12>'", key::code(12)},
        // One character in quotes loses just the quotes: the apostrophe key replays.
        {"'''", key::character(U'\'')},
        {"<007>", key::code(7)},
        {"<", key::character(U'<')},
    };
    for (const auto& [text, k] : cases)
        EXPECT_EQ(parse_key(text), k) << text;
}

TEST(ParseKey, RefusesTextsThatNameNoKey) {
    // clang-format off
    const char* const cases[] = {
        // Named keys: unknown once every "Key." is gone, in one pass of removal only.
        "Key.", "Key.nope", "Key.F12", "Key. f12", "KeKey.y.f12",
        // Empty texts leave nothing to press; several characters can't be one key press (two
        // apostrophes between quotes are two characters).
        "''", "'", "", "'ab'", "''''", "a'b'c", "key.f12", "Button.left",
        // Codes must be decimal and fit 32 bits.
        "<>", "<-1>", "<1a>", "<4294967296>", "<99999999999999999999>",
        // Broken UTF-8: a lone byte, a cut sequence, a surrogate.
        "'\xff'", "'\xc3'", "'\xed\xa0\x80'",
    };
    // clang-format on
    for (const char* text : cases)
        EXPECT_THROW(parse_key(text), bad_key_text) << text;
}

// Past max_key_text_bytes a text names no key and no button, whatever it holds.
TEST(KeyText, TextsLongerThanAnyKeyOrButtonNameNone) {
    const std::string key_at_limit = std::string(max_key_text_bytes - 1, '\'') + "a";
    EXPECT_EQ(parse_key(key_at_limit), key::character(U'a'));
    EXPECT_THROW(parse_key("'" + key_at_limit), bad_key_text);
    EXPECT_THROW(parse_key("Key.shift" + std::string(max_key_text_bytes, '\'')), bad_key_text);

    const std::string button_at_limit = "Button.left" + std::string(max_key_text_bytes - 11, ' ');
    EXPECT_EQ(choose_button(button_at_limit), left_button);
    EXPECT_EQ(choose_button(button_at_limit + " "), right_button);
}

TEST(Buttons, TextsAndChoice) {
    const std::pair<mouse_button, const char*> texts[] = {
        {{button_kind::left, 1}, "Button.left"},     {{button_kind::right, 3}, "Button.right"},
        {{button_kind::middle, 2}, "Button.middle"}, {{button_kind::x1, 8}, "Button.x1"},
        {{button_kind::x2, 9}, "Button.x2"},         {{button_kind::other, 10}, "Button.button10"},
    };
    // Every text the listener writes replays as the button it names.
    for (const auto& [b, text] : texts) {
        EXPECT_EQ(button_text(b), text);
        const mouse_button chosen = choose_button(text);
        EXPECT_EQ(chosen.kind, b.kind) << text;
        if (b.kind == button_kind::other) {
            EXPECT_EQ(chosen.number, b.number) << text;
        }
    }
    const mouse_button middle{button_kind::middle, 0};
    const mouse_button button9{button_kind::other, 9};
    const std::pair<const char*, mouse_button> choices[] = {
        // "left" anywhere wins, in the case written.
        {"left", left_button},
        {"upleftward", left_button},
        {"Button.middleft", left_button},
        {"Left", right_button},
        {"LEFT", right_button},
        {"", right_button},
        {"lef", right_button},
        {"Button.middle", middle},
        {"button.middle", right_button},
        {"Button.middle ", right_button},
        {"Button.button9", button9},
        {"Button.button", right_button},
        {"Button.button-9", right_button},
        {"Button.button+9", right_button},
        {"Button.button 9", right_button},
        {"Button.button9x", right_button},
        {"Button.button99999999999", right_button},
        {"Button.x3", right_button},
    };
    for (const auto& [text, choice] : choices)
        EXPECT_EQ(choose_button(text), choice) << text;
}

} // namespace
} // namespace keyloom
