// SPDX-License-Identifier: MIT
#pragma once

#include "macro/os_file.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace keyloom {

// The path is missing, can't be opened or read, or names something other than a regular file
// on disk (a FIFO, a socket, a device, a named pipe): reading it could block for ever or never
// end.
struct not_a_readable_file : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A regular file open for reading. Opening never blocks, whatever the path names.
class regular_file {
public:
    explicit regular_file(const std::filesystem::path& path); // throws not_a_readable_file
    ~regular_file();
    regular_file(const regular_file&) = delete;
    regular_file& operator=(const regular_file&) = delete;

    // The size when it was opened; the file may still grow or shrink while it is read.
    std::uint64_t size() const { return size_; }

    // Reads up to `count` bytes from `offset` on; 0 at the end of the file. Throws
    // not_a_readable_file. Several threads may read one file at once.
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t count);

private:
    os_file file_;
    std::uint64_t size_ = 0;
};

} // namespace keyloom
