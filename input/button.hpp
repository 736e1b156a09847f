// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keyloom {

enum class button_kind : std::uint8_t { left, right, middle, x1, x2, other };

// A mouse button as the listener reports it; `number` is the platform's button number and is
// only used for `other` ("Button.button" + number).
struct mouse_button {
    button_kind kind = button_kind::left;
    std::uint32_t number = 0;
    friend constexpr bool operator==(const mouse_button&, const mouse_button&) = default;
};

// "Button.left", "Button.right", "Button.middle", "Button.x1", "Button.x2", "Button.button9".
std::string button_text(mouse_button b);

inline constexpr mouse_button left_button{button_kind::left, 0};
inline constexpr mouse_button right_button{button_kind::right, 0};

// The button a click record acts on: left whenever the text contains "left" (however it is
// written); the middle and side buttons and "Button.buttonN" by their own texts; the right
// button for any other text, so files that name buttons some other way still replay. A text
// longer than max_key_text_bytes names no button: the right one, whatever it holds.
mouse_button choose_button(std::string_view text);

} // namespace keyloom
