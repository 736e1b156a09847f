// SPDX-License-Identifier: MIT
#include "macro/macro_reader.hpp"

#include "macro/reader_parts.hpp"
#include "macro/regular_file.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

// The reader is in files by job: record_decoding turns the list's elements into records,
// file_pieces reads a run of the file and parses it piece by piece, reader_parts parses a long
// file's runs side by side, and simdjson_workarounds holds what the parser can't be trusted
// with. Here the failures of all of them become the one failure playback knows.

namespace keyloom {
namespace {

template <typename F> macro_data reading(F&& f) {
    try {
        return f();
    } catch (const unreadable_macro_file&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw unreadable_macro_file("out of memory");
    } catch (const not_a_readable_file& e) {
        throw unreadable_macro_file(e.what());
    }
}

} // namespace

macro_data read_macro(const std::filesystem::path& path) {
    return reading([&] {
        regular_file file(path);
        const reader::random_source read = [&file](std::uint64_t offset, char* out,
                                                   std::size_t count) {
            return file.read_at(offset, out, count);
        };
        return reader::parse_file(read, file.size(), read_sizes{});
    });
}

macro_data parse_macro(std::string_view text) {
    return parse_macro(text, read_sizes{});
}

macro_data parse_macro(std::string_view text, read_sizes sizes) {
    return reading([&] {
        const reader::random_source read = [text](std::uint64_t offset, char* out,
                                                  std::size_t count) {
            if (offset >= text.size())
                return std::size_t{0};
            const std::size_t n = std::min<std::uint64_t>(count, text.size() - offset);
            std::memcpy(out, text.data() + offset, n);
            return n;
        };
        return reader::parse_file(read, text.size(), sizes);
    });
}

} // namespace keyloom
