// SPDX-License-Identifier: MIT
#include "input/button.hpp"

#include "input/text_limit.hpp"

#include <charconv>

namespace keyloom {

// Named kinds map to fixed names; the other kind carries its number, so {other, 8} gives
// "Button.button8".
std::string button_text(mouse_button b) {
    switch (b.kind) {
    case button_kind::left:
        return "Button.left";
    case button_kind::right:
        return "Button.right";
    case button_kind::middle:
        return "Button.middle";
    case button_kind::x1:
        return "Button.x1";
    case button_kind::x2:
        return "Button.x2";
    case button_kind::other:
        break;
    }
    std::string text = "Button.button";
    text += std::to_string(b.number);
    return text;
}

mouse_button choose_button(std::string_view text) {
    // Text that is too long, names no button, or is "Button.right" falls through to right_button.
    if (text.size() > max_key_text_bytes) // names no button, whatever it holds
        return right_button;
    // Matches "left" anywhere in the text, not only "Button.left".
    if (text.find("left") != std::string_view::npos)
        return left_button;
    if (text == "Button.middle")
        return {button_kind::middle, 0};
    if (text == "Button.x1")
        return {button_kind::x1, 0};
    if (text == "Button.x2")
        return {button_kind::x2, 0};
    constexpr std::string_view numbered = "Button.button";
    // "Button.button8" gives {other, 8}. "Button.button" with no digits, "Button.button8x", or a
    // number too large for 32 bits all fail the check and fall back to right_button.
    if (text.starts_with(numbered)) {
        const std::string_view digits = text.substr(numbered.size());
        std::uint32_t n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // Digits only (from_chars takes no sign or blanks), nothing after them, and a number
        // that fits.
        if (ec == std::errc{} && end == digits.data() + digits.size())
            return {button_kind::other, n};
    }
    return right_button;
}

} // namespace keyloom
