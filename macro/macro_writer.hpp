// SPDX-License-Identifier: MIT
#pragma once

#include "macro/event_record.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace keyloom {

// The macro file's text: a JSON array indented by 2 spaces, each record's members in the
// fixed order of its type, "[]" for no records, and no line break after the final "]".
std::string format_macro(const std::vector<event_record>& events, std::string_view line_break);

// Replaces `path` with the text of `events`, using the platform's line break, through a
// replacement_file: a failed or interrupted save leaves the previous file whole and no temporary
// file, and a successful one also clears away what earlier interrupted saves left. Throws
// std::system_error on any failure.
void write_macro_file(const std::filesystem::path& path, const std::vector<event_record>& events);

} // namespace keyloom
