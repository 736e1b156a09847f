/*
 * Maps a mouse button to its macro-file text, and a button text back to left when it contains
 * "left" anywhere, otherwise to right.
 */
#include "macro/button.hpp"

namespace keyloom {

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
    // Reached only for other: number 9 gives "Button.button9".
    std::string text = "Button.button";
    text += std::to_string(b.number);
    return text;
}

button_choice choose_button(std::string_view text) {
    return text.find("left") != std::string_view::npos ? button_choice::left : button_choice::right;
}

} // namespace keyloom
