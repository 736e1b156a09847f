// SPDX-License-Identifier: MIT
#include "platform/win32/window_layout.hpp"

#include <algorithm>

namespace keyloom::win32 {

window_layout lay_out(const layout_metrics& m) {
    const auto s = [&m](int px) { return px * m.dpi / 96; };
    const auto centred = [&m](int w) { return (m.client_w - w) / 2; };
    window_layout l;
    int y = s(10);

    l.heading = {centred(m.heading.w), y, m.heading.w, m.heading.h};
    y += m.heading.h + s(10);

    // Buttons: 5 px on both sides of each, the row centred.
    const int button_h = m.text_h + s(10);
    std::array<int, 3> button_w{};
    int row_w = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        button_w[i] = std::max(s(75), m.buttons[i].w + s(20));
        row_w += button_w[i] + 2 * s(5);
    }
    int x = centred(row_w);
    for (std::size_t i = 0; i < 3; ++i) {
        l.buttons[i] = {x + s(5), y, button_w[i], button_h};
        x += button_w[i] + 2 * s(5);
    }
    y += button_h;

    // Settings: label, 5-character field, label, 5-character field; cells centred vertically.
    y += s(10);
    const int field_w = 5 * m.char_w + s(10);
    const int field_h = m.text_h + s(8);
    const int row_h = std::max(field_h, m.text_h);
    const int settings_w = m.repeat_label.w + field_w + m.speed_label.w + field_w;
    x = centred(settings_w);
    const auto middle = [&](int h) { return y + (row_h - h) / 2; };
    l.repeat_label = {x, middle(m.repeat_label.h), m.repeat_label.w, m.repeat_label.h};
    x += m.repeat_label.w;
    l.repeat_field = {x, middle(field_h), field_w, field_h};
    x += field_w;
    l.speed_label = {x, middle(m.speed_label.h), m.speed_label.w, m.speed_label.h};
    x += m.speed_label.w;
    l.speed_field = {x, middle(field_h), field_w, field_h};
    y += row_h + s(10);

    l.caption = {centred(m.caption.w), y, m.caption.w, m.caption.h};
    y += m.caption.h;

    // Eight rows of the list plus its border, stretched between 20 px margins.
    const int list_h = 8 * m.list_item_h + s(4);
    l.list = {s(20), y, m.client_w - 2 * s(20), list_h};
    y += list_h;

    // The status text changes length: the line spans the window and centres its text.
    y += s(10);
    l.status = {0, y, m.client_w, m.text_h};
    return l;
}

} // namespace keyloom::win32
