// SPDX-License-Identifier: MIT
#pragma once

#include "macro/macro_data.hpp"

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace keyloom {

// Missing, unopenable, not a regular file, not UTF-8, not JSON or saved with a byte-order mark:
// playback treats all of these alike, so they are one failure.
struct unreadable_macro_file : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the whole file and decodes its records; throws unreadable_macro_file. The whole text is
// checked before anything comes back, so nothing plays from a file that isn't JSON throughout.
// A record of the wrong shape is not an error here: it comes back as `unplayable`, as the last
// record, since the replay ends there.
macro_data read_macro(const std::filesystem::path& path);

// The same for text already in memory.
macro_data parse_macro(std::string_view text);

// The file is read in blocks and parsed in pieces of whole records, so that only the records
// are ever held in full; a long file in parts side by side, a thread each. Small sizes make
// every record boundary a piece boundary, and many parts of a short text, for tests.
struct read_sizes {
    std::size_t block = std::size_t{1} << 20;    // bytes asked of the file at a time
    std::size_t piece = std::size_t{1} << 18;    // bytes parsed at a time, rounded up to a record
    std::size_t parts = 0;                       // most parts at once; 0: one per core, up to 4
    std::size_t min_part = std::size_t{1} << 20; // bytes of file for each part at least
};
macro_data parse_macro(std::string_view text, read_sizes sizes);

} // namespace keyloom
