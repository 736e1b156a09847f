// SPDX-License-Identifier: MIT
#include "playback/field_parsing.hpp"

#include "input/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace keyloom {
namespace {

// The zero of every run of ten decimal digits (general category Nd) in Unicode 15.0; each run
// holds the digits 0 to 9 in order.
constexpr std::array<char32_t, 68> digit_zeros = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
    0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0,
};

std::optional<int> digit_value(char32_t c) {
    const auto after = std::upper_bound(digit_zeros.begin(), digit_zeros.end(), c);
    if (after == digit_zeros.begin())
        return std::nullopt;
    const char32_t offset = c - *(after - 1);
    if (offset > 9)
        return std::nullopt;
    return static_cast<int>(offset);
}

// The White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The field text with the white space around it removed and every decimal digit written as an
// ASCII digit; other characters are kept as they are (non-ASCII ones as '?', which no grammar
// below accepts). Nothing for text that isn't UTF-8.
std::optional<std::string> normalize(std::string_view utf8) {
    std::string out;
    std::size_t kept = 0; // length of `out` up to its last character that isn't white space
    bool started = false;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const utf8_step step = decode_utf8(utf8, pos);
        if (!step.valid)
            return std::nullopt;
        pos += step.length;
        if (is_white_space(step.code_point)) {
            if (started)
                out += ' ';
            continue;
        }
        started = true;
        if (const auto digit = digit_value(step.code_point))
            out += static_cast<char>('0' + *digit);
        else if (step.code_point < 0x80)
            out += static_cast<char>(step.code_point);
        else
            out += '?';
        kept = out.size();
    }
    out.resize(kept);
    return out;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t count_digits(std::string_view text, std::size_t pos) {
    std::size_t n = 0;
    while (pos + n < text.size() && is_ascii_digit(text[pos + n]))
        ++n;
    return n;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

// Removes an optional leading sign; true when it was a minus.
bool take_sign(std::string_view& rest) {
    if (rest.empty() || (rest.front() != '+' && rest.front() != '-'))
        return false;
    const bool negative = rest.front() == '-';
    rest.remove_prefix(1);
    return negative;
}

} // namespace

std::optional<std::int64_t> parse_repeat(std::string_view utf8) {
    const auto text = normalize(utf8);
    if (!text)
        return std::nullopt;
    std::string_view rest = *text;
    const bool negative = take_sign(rest);
    if (rest.empty() || count_digits(rest, 0) != rest.size())
        return std::nullopt;
    // Accumulated towards the sign's limit so that the most negative count also fits.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const char c : rest) {
        const int digit = c - '0';
        if (negative) {
            if (value < (min + digit) / 10)
                return min;
            value = value * 10 - digit;
        } else {
            if (value > (max - digit) / 10)
                return max;
            value = value * 10 + digit;
        }
    }
    return value;
}

std::optional<double> parse_speed(std::string_view utf8) {
    const auto text = normalize(utf8);
    if (!text)
        return std::nullopt;
    std::string_view rest = *text;
    const bool negative = take_sign(rest);
    if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();

    // digits [ "." [digits] ] | "." digits, then [ ("e" | "E") [sign] digits ]
    const std::size_t whole = count_digits(rest, 0);
    std::size_t pos = whole;
    std::size_t fraction = 0;
    if (pos < rest.size() && rest[pos] == '.') {
        fraction = count_digits(rest, pos + 1);
        pos += 1 + fraction;
    }
    if (whole + fraction == 0)
        return std::nullopt;
    const std::size_t mantissa_end = pos;
    if (pos < rest.size() && (rest[pos] == 'e' || rest[pos] == 'E')) {
        std::size_t digits_at = pos + 1;
        if (digits_at < rest.size() && (rest[digits_at] == '+' || rest[digits_at] == '-'))
            ++digits_at;
        const std::size_t exponent_digits = count_digits(rest, digits_at);
        if (exponent_digits == 0)
            return std::nullopt;
        pos = digits_at + exponent_digits;
    }
    if (pos != rest.size())
        return std::nullopt;

    double value = 0.0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Out of range means too large or too small; which one follows from where the first
        // significant digit stands once the exponent is applied.
        const std::string_view mantissa = rest.substr(0, mantissa_end);
        const std::size_t first = mantissa.find_first_of("123456789");
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        long long magnitude = first < point ? static_cast<long long>(point - first)
                                            : -static_cast<long long>(first - point - 1);
        if (mantissa_end < rest.size()) {
            long long exponent = 0;
            std::string_view digits = rest.substr(mantissa_end + 1);
            const bool exponent_negative = digits.front() == '-';
            if (digits.front() == '+' || digits.front() == '-')
                digits.remove_prefix(1);
            for (const char c : digits)
                exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
            magnitude += exponent_negative ? -exponent : exponent;
        }
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != rest.data() + rest.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace keyloom
