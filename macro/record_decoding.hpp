// SPDX-License-Identifier: MIT
#pragma once

// Turning the elements of the top-level list into records. Internal to the reader: nothing
// outside macro/ includes this.

#include "macro/macro_data.hpp"

#include <simdjson.h>

#include <cstddef>
#include <utility>

namespace keyloom::reader {

// A piece that isn't JSON; where the cut was exact, the file isn't either.
struct bad_json {
    simdjson::error_code code;
};

template <typename T> T get(simdjson::simdjson_result<T>&& result) {
    T value;
    if (const auto error = std::move(result).get(value))
        throw bad_json{error};
    return value;
}

inline void check(simdjson::error_code error) {
    if (error)
        throw bad_json{error};
}

inline bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The nesting a full parse of the file accepts; the top-level list is the first level.
inline constexpr std::size_t max_depth = 1024;

// Adds the records the elements of a list stand for, checking all of them as JSON; whether
// there were any. Throws bad_json. After an unplayable record nothing more is added, since the
// replay ends there.
bool add_elements(macro_builder& b, simdjson::ondemand::array list);

} // namespace keyloom::reader
