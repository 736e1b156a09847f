// SPDX-License-Identifier: MIT
#pragma once

// Internal to the reader: nothing outside macro/ includes this.

#include "macro/file_pieces.hpp"
#include "macro/macro_data.hpp"
#include "macro/macro_reader.hpp"

#include <cstdint>

namespace keyloom::reader {

// Parses the file of `size` bytes, a long one in parts side by side, a thread each. Throws what
// parse_in_pieces throws.
macro_data parse_file(const random_source& read, std::uint64_t size, read_sizes sizes);

} // namespace keyloom::reader
