// SPDX-License-Identifier: MIT
#include "macro/json_text.hpp"

#include "input/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace keyloom {

namespace {

// Writes a finite value without an exponent. For exponent -3 and digits "15", "0." plus two zeros
// gives "0.0015". For exponent 2, "15" plus one zero and ".0" gives "150.0". For exponent 0 the
// point goes after the first digit, giving "1.5".
void append_exponent_free(std::string& out, std::string_view digits, int exponent) {
    // value = d.ddd × 10^exponent, with `digits` holding every d.
    const auto n = static_cast<int>(digits.size());
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (n <= exponent + 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
        out += ".0";
    } else {
        const auto whole = static_cast<std::size_t>(exponent + 1);
        out += digits.substr(0, whole);
        out += '.';
        out += digits.substr(whole);
    }
}

void append_u_escape(std::string& out, unsigned unit) {
    static constexpr char hex[] = "0123456789abcdef";
    const char text[6] = {'\\',
                          'u',
                          hex[(unit >> 12) & 0xF],
                          hex[(unit >> 8) & 0xF],
                          hex[(unit >> 4) & 0xF],
                          hex[unit & 0xF]};
    out.append(text, sizeof text);
}

// Printable ASCII other than the quote and the backslash needs no escape. Every other byte,
// including DEL and all non-ASCII bytes, ends a plain run.
constexpr bool is_plain(unsigned char c) {
    return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
}

} // namespace

void append_double(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    // Scientific form gives the shortest round-trip digits and the decimal exponent in one go;
    // the layout is then chosen from the exponent.
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    const bool negative = mantissa.front() == '-';
    if (negative)
        mantissa.remove_prefix(1);

    const std::string_view exponent_text = text.substr(e + 2); // past "e" and the sign
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    if (text[e + 1] == '-')
        exponent = -exponent;

    // Exponents from -4 to 15 are written plainly: 1234.5 comes as "1.2345e+03", which gives
    // exponent 3 and digits "12345", then "1234.5". Values such as 1e-05 and 1.5e+16 keep the
    // scientific text.
    if (exponent < -4 || exponent >= 16) {
        out += text; // already "1e-05", "1.5e+16", "-2.5e+300"
        return;
    }
    // A shortest round-trip double has at most 17 significant digits, so 24 bytes hold them.
    char digits[24];
    std::size_t count = 0;
    for (char c : mantissa)
        if (c != '.')
            digits[count++] = c;
    if (negative)
        out += '-';
    append_exponent_free(out, std::string_view(digits, count), exponent);
}

std::string format_double(double value) {
    std::string out;
    append_double(out, value);
    return out;
}

void append_integer(std::string& out, std::int64_t value) {
    // 24 bytes hold the 20 characters of the most negative int64.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_json_string(std::string& out, std::string_view utf8) {
    out += '"';
    std::size_t i = 0;
    // Plain bytes are copied a run at a time; the run stops at the first byte that needs an
    // escape.
    while (i < utf8.size()) {
        std::size_t run = i;
        while (run < utf8.size() && is_plain(static_cast<unsigned char>(utf8[run])))
            ++run;
        out.append(utf8.data() + i, run - i);
        if (run == utf8.size())
            break;
        i = run;
        const char c = utf8[i];
        switch (c) {
        case '"':
            out += "\\\"";
            ++i;
            continue;
        case '\\':
            out += "\\\\";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case '\t':
            out += "\\t";
            ++i;
            continue;
        case '\b':
            out += "\\b";
            ++i;
            continue;
        case '\f':
            out += "\\f";
            ++i;
            continue;
        default:
            break;
        }
        const utf8_step step = decode_utf8(utf8, i);
        i += step.length;
        const char32_t cp = step.code_point;
        if (cp > 0xFFFF) {
            const surrogate_pair pair = to_surrogates(cp);
            append_u_escape(out, pair.high);
            append_u_escape(out, pair.low);
        } else {
            append_u_escape(out, static_cast<unsigned>(cp));
        }
    }
    out += '"';
}

} // namespace keyloom
