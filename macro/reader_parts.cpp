// SPDX-License-Identifier: MIT
#include "macro/reader_parts.hpp"

#include "macro/regular_file.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace keyloom::reader {
namespace {

// A long file is parsed in parts side by side, one per core, cut where a record seems to end
// (see file_pieces.hpp). Where a part fails, the cut may have been wrong, so the whole file
// is then parsed again in one part, which finds out whether it really is bad and why.
std::size_t part_count(std::uint64_t size, read_sizes sizes) {
    if (sizes.parts == 0)
        sizes.parts = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    const std::uint64_t parts = size / std::max<std::size_t>(sizes.min_part, 1);
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(parts, 1, sizes.parts));
}

// The commas where parts start: near equal shares of the file, each at a record's end.
std::vector<std::uint64_t> part_starts(const random_source& read, std::uint64_t size,
                                       std::size_t parts) {
    std::vector<std::uint64_t> starts;
    std::string window(std::size_t{1} << 16, '\0');
    for (std::size_t k = 1; k < parts; ++k) {
        const std::uint64_t near = size / parts * k;
        if (!starts.empty() && near <= starts.back())
            continue;
        const std::size_t got = read(near, window.data(), window.size());
        if (const auto found = find_record_end(std::string_view(window.data(), got), 0);
            found && found->comma)
            starts.push_back(near + found->at);
    }
    return starts;
}

std::optional<macro_builder> parse_side_by_side(const random_source& read, std::uint64_t size,
                                                const std::vector<std::uint64_t>& starts,
                                                read_sizes sizes) {
    const std::size_t parts = starts.size() + 1;
    std::vector<std::optional<macro_builder>> built(parts);
    const auto parse_part = [&](std::size_t k) {
        part_range range;
        range.begin = k == 0 ? 0 : starts[k - 1];
        if (k + 1 < parts)
            range.end = starts[k];
        range.opens = k == 0;
        range.closes = k + 1 == parts;
        try {
            // The first part's list takes all records in the end.
            const std::uint64_t hint = k == 0 ? size : range.end.value_or(size) - range.begin;
            built[k] = parse_in_pieces(read, range, sizes, hint);
        } catch (const unreadable_macro_file&) {
            // A cut that seemed to be a record's end may lie inside a text: the whole file,
            // parsed again in one part, tells whether it really is bad and why.
        } catch (const std::bad_alloc&) {
            // Parts side by side hold their buffers at once; the one part may fit, or say so.
        } catch (const not_a_readable_file&) {
            // The one part reads the file again, and reports a read that fails again.
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (std::size_t k = 1; k < parts; ++k)
                helpers.emplace_back(parse_part, k);
        } catch (const std::system_error&) { // a part not parsed counts as one that failed
        }
        parse_part(0);
    }
    for (const auto& part : built)
        if (!part)
            return std::nullopt;
    macro_builder whole = std::move(*built[0]);
    for (std::size_t k = 1; k < parts; ++k)
        append(whole, std::move(*built[k]));
    return whole;
}

} // namespace

macro_data parse_file(const random_source& read, std::uint64_t size, read_sizes sizes) {
    if (const std::size_t parts = part_count(size, sizes); parts > 1) {
        const auto starts = part_starts(read, size, parts);
        if (!starts.empty())
            if (auto whole = parse_side_by_side(read, size, starts, sizes))
                return std::move(whole->data);
    }
    return parse_in_pieces(read, part_range{}, sizes, size).data;
}

} // namespace keyloom::reader
