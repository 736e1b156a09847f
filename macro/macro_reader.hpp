#pragma once

#include "macro/number.hpp"

#include <simdjson.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace keyloom {

// Missing, unopenable, not UTF-8, not JSON or saved with a byte-order mark: playback treats
// all of these alike, so they are one failure.
struct unreadable_macro_file : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The parsed macro file. The document sits on the heap so that `root`, which points into it,
// stays valid when the value is moved.
struct macro_document {
    std::unique_ptr<simdjson::dom::document> document;
    simdjson::dom::element root;
};

// Reads and parses the whole file; throws unreadable_macro_file.
macro_document read_macro_file(const std::filesystem::path& path);

// The same for text already in memory.
macro_document parse_macro_text(std::string_view text);

// Looks a member up by name; of several members with the same name the last one counts.
std::optional<simdjson::dom::element> find_member(simdjson::dom::object object,
                                                  std::string_view name);

// Integers stay integers; an unsigned integer beyond the int64 range becomes a double.
std::optional<number> as_number(simdjson::dom::element value);

std::optional<std::string_view> as_string(simdjson::dom::element value);

// False only for false, zero, null, "", [] and {}.
bool is_truthy(simdjson::dom::element value);

} // namespace keyloom
