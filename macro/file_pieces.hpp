// SPDX-License-Identifier: MIT
#pragma once

// The file is one JSON array, often of millions of records. Parsing it as one document would
// hold the text, the parser's index and its tape of the whole file at once, several times the
// file's size. Instead it is parsed in pieces: a run of whole elements, cut at a comma between
// two elements, parsed as an array of its own and turned into records at once. Each piece is
// parsed completely, so every byte of the file is still checked as JSON.
//
// Why cutting is safe: if the text is  [ A , B , C ]  and each of "[A]", "[B]" and "[C]" is a
// non-empty JSON array, then the whole text is that array of their elements. So a cut that
// turns out not to lie between two elements (a comma in a string, or inside a record) can never
// make a bad file readable; it only makes a piece fail. Cuts are first guessed where a record
// ends ("}" and ","), which is cheap; when a guessed piece fails, the piece is cut again exactly,
// by following strings and brackets from its start, and only a failure then is the file's.
//
// Internal to the reader: nothing outside macro/ includes this.

#include "macro/macro_data.hpp"
#include "macro/macro_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace keyloom::reader {

// Reads up to `count` bytes of the file from `offset` on; 0 at its end.
using random_source = std::function<std::size_t(std::uint64_t, char*, std::size_t)>;

// Where a record ends in every file the program writes: a "}", spaces, then a comma. The
// comma's index; or, for a "}" whose spaces run to the end of the text, the brace's, to look
// again from once more text is there.
struct record_end {
    std::size_t at;
    bool comma;
};
std::optional<record_end> find_record_end(std::string_view text, std::size_t from);

// A run of the file parsed piece by piece. One that doesn't start the file starts on the comma
// before its first element; one that doesn't end it stops right before the comma after its
// last, and is closed as a list of its own.
struct part_range {
    std::uint64_t begin = 0;
    std::optional<std::uint64_t> end; // none: up to the end of the file, however long by then
    bool opens = true;                // starts the file
    bool closes = true;               // ends it
};

// Reads the part and parses it piece by piece into records. `records_hint` is the file size
// the records list is sized for. Throws unreadable_macro_file where the part isn't JSON or
// doesn't start between two elements, std::bad_alloc, and what `read` throws.
macro_builder parse_in_pieces(const random_source& read, part_range range, read_sizes sizes,
                              std::uint64_t records_hint);

} // namespace keyloom::reader
