// SPDX-License-Identifier: MIT
#include "macro/json_text.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace keyloom {
namespace {

struct double_case {
    double value;
    const char* text;
};

// The cases pin the file layout: ".0" on whole numbers, signed zero, no exponent from 1e-4 up to
// but not including 1e16, and NaN and the infinities as words.
TEST(FormatDouble, WritesTheShortestRoundTripFormInTheFileLayout) {
    const double_case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {2.0, "2.0"},
        {100.0, "100.0"},
        {0.5, "0.5"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456.789, "123456.789"},
        // Exponent-free from 1e-4 up to, but not including, 1e16.
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.000099999, "9.9999e-05"},
        {0.00001, "1e-05"},
        {-2.5e-7, "-2.5e-07"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1e300, "1e+300"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_double(c.value), c.text) << "value " << c.text;
}

TEST(FormatDouble, EveryFiniteDoubleReadsBackExactlyAndLooksLikeADouble) {
    // Fixed seeds make the 200000 values the same on every run, so a failure can be repeated.
    std::mt19937_64 bits(20240611);
    std::mt19937_64 pick(7);
    std::uniform_real_distribution<double> seconds(0.0, 3600.0);
    for (int i = 0; i < 200000; ++i) {
        // Half arbitrary bit patterns (every magnitude), half time stamps like a recording's.
        const double value = i % 2 ? std::bit_cast<double>(bits()) : seconds(pick);
        // Raw bit patterns can be NaN or infinite, and these are skipped because their text does
        // not read back through strtod the same way.
        if (!std::isfinite(value))
            continue;
        const std::string text = format_double(value);
        // The bits are compared, not the values, so -0.0 and 0.0 are told apart.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
                  std::bit_cast<std::uint64_t>(value))
            << text;
        // Every text must hold a point or an exponent, so that a reader takes it as a double and
        // not as an integer.
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
    }
}

// The int64 extremes are included, among them the minimum, whose magnitude has no positive int64.
TEST(AppendInteger, WritesDecimalWithoutAPoint) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {-1, "-1"},
        {640, "640"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& [value, text] : cases) {
        std::string out;
        append_integer(out, value);
        EXPECT_EQ(out, text);
    }
}

struct string_case {
    std::string in;
    std::string out;
};

std::string json_string(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

// Anything outside 0x20 to 0x7e is escaped with lowercase hex. Code points above U+FFFF become
// surrogate pairs: U+1F600 minus 0x10000 is 0xF600, which gives D800+3D and DC00+200.
TEST(AppendJsonString, EscapesEverythingOutsidePrintableAscii) {
    const string_case cases[] = {
        {"", R"("")"},
        {"Key.space ~", R"("Key.space ~")"},
        {"a/b", R"("a/b")"},
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", R"("\u007f")"},
        {"'\xc3\xa9'", R"("'\u00e9'")"},               // é
        {"'\xed\x95\x9c'", R"("'\ud55c'")"},           // 한
        {"'\xef\xbc\xa1'", R"("'\uff21'")"},           // Ａ, lower-case hex
        {"'\xf0\x9f\x98\x80'", R"("'\ud83d\ude00'")"}, // 😀 as a surrogate pair
        {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},     // U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_string(c.in), c.out) << c.out;
}

// Each byte that is not part of a valid sequence becomes one U+FFFD, so the overlong pair gives
// two and the lone surrogate gives three.
TEST(AppendJsonString, InvalidUtf8BecomesReplacementCharacters) {
    const string_case cases[] = {
        {"a\xff"
         "b",
         R"("a\ufffdb")"},
        {"\xe2\x82", R"("\ufffd\ufffd")"},                     // cut short
        {"\xc0\xaf", R"("\ufffd\ufffd")"},                     // overlong "/"
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},           // a lone surrogate
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"}, // beyond U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_string(c.in), c.out) << c.out;
}

// The output is checked twice: it must be printable ASCII only, and simdjson must parse it back to
// exactly the input, including the NUL byte.
TEST(AppendJsonString, ReadsBackAsTheSameText) {
    const std::string texts[] = {
        "'\xed\x95\x9c'",
        "'\xf0\x9f\x98\x80'",
        "Key.media_volume_mute",
        "'\"'",
        "'\\'",
        std::string("\0 \x1f\x7f/\n", 6),
        "mixed \xc3\xb6\xe2\x82\xac\xf0\x9d\x84\x9e end",
    };
    // One parser is reused for every text.
    simdjson::dom::parser parser;
    for (const auto& text : texts) {
        const std::string json = json_string(text);
        for (const char c : json)
            ASSERT_TRUE(c >= 0x20 && c <= 0x7e) << json;
        std::string_view back;
        ASSERT_EQ(parser.parse(json).get(back), simdjson::SUCCESS) << json;
        EXPECT_EQ(back, text) << json;
    }
}

} // namespace
} // namespace keyloom
