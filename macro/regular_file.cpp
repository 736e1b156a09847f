// SPDX-License-Identifier: MIT
#include "macro/regular_file.hpp"

#include <string>

namespace keyloom {

// Checks run in order: an open error first, then not on disk, then any kind other than regular.
// Each one throws not_a_readable_file, and the handle and size are stored only after all of them
// pass.
regular_file::regular_file(const std::filesystem::path& path) {
    const opened_for_reading opened = open_for_reading(path);
    if (opened.error)
        throw not_a_readable_file(opened.error.message());
    if (opened.kind == file_kind::not_on_disk)
        throw not_a_readable_file("not a file on disk");
    if (opened.kind != file_kind::regular)
        throw not_a_readable_file("not a regular file");
    file_ = opened.file;
    size_ = opened.size;
}

regular_file::~regular_file() {
    close_file(file_);
}

// A short or zero count is returned as it is, so callers read again or stop at the end. Only an
// error from the read throws, with its message appended.
std::size_t regular_file::read_at(std::uint64_t offset, char* buffer, std::size_t count) {
    std::size_t got = 0;
    if (const std::error_code error = keyloom::read_at(file_, offset, buffer, count, got))
        throw not_a_readable_file("read failed: " + error.message());
    return got;
}

} // namespace keyloom
