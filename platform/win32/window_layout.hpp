// SPDX-License-Identifier: MIT
#pragma once

#include <array>

namespace keyloom::win32 {

struct extent {
    int w = 0, h = 0;
};

struct box {
    int x = 0, y = 0, w = 0, h = 0;
};

// What the layout needs to know of the texts, measured in the fonts and at the DPI in use.
struct layout_metrics {
    int dpi = 96;
    int client_w = 500;
    extent heading;                // the heading text
    std::array<extent, 3> buttons; // the three button texts
    extent repeat_label, speed_label, caption;
    int text_h = 0;      // one line of the default font
    int char_w = 0;      // average character width of the default font
    int list_item_h = 0; // one row of the list box
};

struct window_layout {
    box heading;
    std::array<box, 3> buttons;
    box repeat_label, repeat_field, speed_label, speed_field;
    box caption, list, status;
};

// The main window's stacked layout: every row centred, spacing as designed at 96 DPI and scaled
// to `m.dpi`.
window_layout lay_out(const layout_metrics& m);

} // namespace keyloom::win32
