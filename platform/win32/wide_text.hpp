// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace keyloom::win32 {

// The program keeps UTF-8 everywhere; Windows' own functions take UTF-16.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

} // namespace keyloom::win32
