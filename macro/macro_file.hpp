// SPDX-License-Identifier: MIT
#pragma once

namespace keyloom {

// The one macro file's name, in the folder the program was started from; the macro list shows
// it as its only row.
inline constexpr const char* macro_file_name = "macro.json";

} // namespace keyloom
