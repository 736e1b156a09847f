// SPDX-License-Identifier: MIT
#include "playback/field_parsing.hpp"

#include "input/utf8.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace keyloom {
namespace {

constexpr auto int64_max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64_min = std::numeric_limits<std::int64_t>::min();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(field_parsing, repeat_count) {
    const struct {
        const char* text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"1", 1},
        {"003", 3},
        {"+7", 7},
        {"-2", -2},
        {"0", 0},
        {"-0", 0},
        {" 5 ", 5},
        {"\t12\n", 12},
        {"\u3000"
         "4"
         "\u3000",
         4}, // ideographic space
        {"\u00A0"
         "4"
         "\u2029",
         4},           // no-break space, paragraph separator
        {"\uFF13", 3}, // full-width digit
        {"\uFF11\uFF10", 10},
        {"-\uFF12", -2},
        {"\u0661\u0662", 12}, // Arabic-Indic
        {"\u0967\u0966", 10}, // Devanagari
        {"\U0001D7D9", 1},    // mathematical double-struck one
        {"\U0001E4F5", 5},    // Nag Mundari five
        {"9223372036854775807", int64_max},
        {"9223372036854775808", int64_max}, // beyond 64 bits: held at the limit
        {"99999999999999999999999999999", int64_max},
        {"-9223372036854775808", int64_min},
        {"-99999999999999999999999999999", int64_min},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1.5", std::nullopt},
        {"2.0", std::nullopt},
        {"1e3", std::nullopt},
        {"abc", std::nullopt},
        {"3x", std::nullopt},
        {"1 2", std::nullopt},
        {"- 2", std::nullopt},
        {"--2", std::nullopt},
        {"1_000", std::nullopt},
        {"1,000", std::nullopt},
        {"\u00B2", std::nullopt}, // superscript two is not a decimal digit
        {"\u2163", std::nullopt}, // Roman numeral four
        {"\u200B"
         "1",
         std::nullopt}, // zero width space is not white space
        {"\xFF"
         "1",
         std::nullopt}, // not UTF-8
        {"inf", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_repeat(c.text), c.expected);
    }
}

TEST(field_parsing, speed) {
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"1.0", 1.0},
        {"2", 2.0},
        {"0.5", 0.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"+1.5", 1.5},
        {"-1", -1.0},
        {"0", 0.0},
        {"1e1", 10.0},
        {"2.5E-1", 0.25},
        {"1e+2", 100.0},
        {" \t2.0\u3000", 2.0},
        {"\uFF12.\uFF15", 2.5},   // full-width digits, ASCII point
        {"\u0661e\u0662", 100.0}, // Arabic-Indic digits in the exponent too
        {"1e400", inf},           // too large for a double
        {"-1e400", -inf},
        {"1e-400", 0.0}, // too small: zero, which then plays nothing
        {"0.0000000000000000000000000000001e-400", 0.0},
        {"inf", inf},
        {"Infinity", inf},
        {"-INF", -inf},
        {"", std::nullopt},
        {" ", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.5.2", std::nullopt},
        {"1,5", std::nullopt},
        {"fast", std::nullopt},
        {"2x", std::nullopt},
        {"nan", std::nullopt},
        {"-NaN", std::nullopt},
        {"0x10", std::nullopt},
        {"infinit", std::nullopt},
        {"1 .5", std::nullopt},
        {"\uFF0E"
         "5",
         std::nullopt}, // a full-width point is not a decimal point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_speed(c.text), c.expected);
    }
    // Out of range either way, whatever the exponent's sign alone suggests.
    EXPECT_EQ(parse_speed("1" + std::string(400, '0') + "e-10"), inf);
    EXPECT_EQ(parse_speed("0." + std::string(400, '0') + "1e10"), 0.0);
    EXPECT_EQ(parse_speed("1e99999999999999999999999"), inf);
}

TEST(field_parsing, every_run_of_decimal_digits_reads_as_its_values) {
    // First and last digit of runs at both ends of the table and across the planes.
    for (const char32_t zero : {U'\u0030', U'\u07C0', U'\uABF0', U'\uFF10', U'\U000104A0',
                                U'\U00011F50', U'\U0001FBF0'}) {
        for (int digit : {0, 9}) {
            const char32_t c = zero + static_cast<char32_t>(digit);
            std::string text;
            append_utf8(text, c);
            SCOPED_TRACE(static_cast<unsigned>(c));
            EXPECT_EQ(parse_repeat(text), digit);
        }
    }
    // Just past a run of ten is no digit.
    EXPECT_EQ(parse_repeat("\uFF1A"), std::nullopt);
}

} // namespace
} // namespace keyloom
