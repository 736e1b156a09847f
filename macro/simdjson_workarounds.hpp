// SPDX-License-Identifier: MIT
#pragma once

// Where the reader works around simdjson 3.0.1 (SIMDJSON_VERSION of Debian's libsimdjson-dev,
// and of the amalgamation the Windows cross build compiles). Each names the test that fails
// without it: before dropping one for a later simdjson, run that test without it. Internal to
// the reader: nothing outside macro/ includes this.

#include <simdjson.h>

#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace keyloom::reader {

// Whether the whole text has been gone through: the On-Demand parser stops at the end of the
// first value and leaves what follows unread. 3.0.1 has no public way to ask (later releases
// have document::at_end()); its document's iterator can tell, reached as a base class member
// through a class derived from it.
// Without it "[] []" reads as a list: macro_file.readable_and_unreadable_files, the cases
// "two values" and "a second list after the first".
template <typename Document> struct document_iterator : Document {
    static bool at_end(Document& doc) { return (doc.*(&document_iterator::iter)).at_end(); }
};

template <typename Document> bool at_end(Document& doc) {
    if constexpr (requires { doc.at_end(); })
        return doc.at_end();
    else
        return document_iterator<Document>::at_end(doc);
}

// The number parsing compiled into this program gets some doubles of 19 or more significant
// digits wrong; a number of 18 digits or more, once the parser has found it valid, is converted
// again by the standard library. The writer's shortest forms have 17 at most, so this costs
// nothing on the program's own files. `token` is the number as written, `parsed` the parser's
// double of it.
// Without it those numbers read as 0: macro_reader.numbers_are_used_as_they_come, the cases
// "0.555555555555554555555555555555555550" and "-123456789012345678901234567890.5e-10".
inline double exact_double(std::string_view token, double parsed) {
    int digits = 0;
    for (const char c : token) {
        if (c == 'e' || c == 'E')
            break;
        digits += c >= '0' && c <= '9';
    }
    if (digits < 18)
        return parsed;
    double value = 0.0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error == std::errc::result_out_of_range) // too small: a too large one isn't valid
        return token.starts_with('-') ? -0.0 : 0.0;
    return value;
}

// The depth to allocate the On-Demand parser for, so that the reader can refuse values nested
// deeper than `depth` itself: the parser keeps a slot per level without checking the count,
// but an unoptimized build of it asserts that every level it enters has one, even the level the
// reader is about to refuse.
// Without it a Debug build stops on: macro_file.readable_and_unreadable_files, the cases
// "nesting deeper than that" and "deep nesting inside a record".
constexpr std::size_t parser_depth(std::size_t depth) {
    return depth + 2;
}

// The On-Demand parser lets a document of a single value followed by letters pass ("falsex"),
// so a document that isn't a list is checked by a full parse of its `length` bytes, which must
// be followed by simdjson's padding.
// Without it "falsex" reads: macro_file.readable_and_unreadable_files, the cases "a single
// value followed by letters" and the three after it.
inline simdjson::error_code single_value_error(const char* text, std::size_t length) {
    simdjson::dom::parser whole;
    return whole.parse(text, length, false).error();
}

} // namespace keyloom::reader
