// SPDX-License-Identifier: MIT
#pragma once

#include "input/key.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace keyloom {

// Name of a named key without the "Key." prefix ("shift_l", "f12", "media_next").
std::string_view key_name(named_key k);

// Looks a name up in the named-key table; also takes the aliases "shift", "ctrl", "alt" and
// "cmd" for the left-hand keys.
std::optional<named_key> find_named_key(std::string_view name);

// "Key.f12", "'a'", "<65105>".
std::string key_text(const key& k);

struct bad_key_text : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns a key text from the macro file back into a key; throws bad_key_text when the text
// names no key the table or the synthesizer could know, and for every text longer than
// max_key_text_bytes.
key parse_key(std::string_view text);

} // namespace keyloom
