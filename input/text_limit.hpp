// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace keyloom {

// The longest key or button text that can still name a key or a button, in bytes as the macro
// file writes it between its quotes, escapes counted as written ("\u00f6" is six bytes). The
// longest texts any writer makes are "Button.button4294967295" (23 bytes) and
// "Key.media_volume_down" (21); a character escaped as a surrogate pair, "'\ud83d\ude00'", is
// 14. 64 leaves room for other spellings of those, and a text past it is never decoded or kept:
// a file of one key record with a text of gigabytes costs its own size to read, not several
// times that. The written length counts, not the decoded one, so the reader can tell without
// unescaping; a text that is short only once unescaped is long.
inline constexpr std::size_t max_key_text_bytes = 64;

} // namespace keyloom
