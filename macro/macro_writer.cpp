// SPDX-License-Identifier: MIT
#include "macro/macro_writer.hpp"

#include "input/key_text.hpp"
#include "macro/json_text.hpp"
#include "macro/os_file.hpp"
#include "macro/replacement_file.hpp"

#include <initializer_list>
#include <string>
#include <variant>

namespace keyloom {

namespace {

// A typical record takes 70 to 110 bytes; reserving for the middle of that range saves most
// of the regrowth of a long recording without holding much more than the text needs.
constexpr std::size_t bytes_per_record_estimate = 96;

// The file is saved in pieces of about this size, so that a long recording needs no second
// copy of itself in memory as text and the pieces stay in the processor's cache.
constexpr std::size_t save_chunk = std::size_t{1} << 20;

void append_number(std::string& out, const number& n) {
    if (const auto* i = std::get_if<std::int64_t>(&n))
        append_integer(out, *i);
    else
        append_double(out, std::get<double>(n));
}

// The fixed text between the values, put together once for the line break in use, so that a
// record costs one append per member instead of one per token.
struct layout {
    explicit layout(std::string_view line_break) {
        const auto join = [](std::initializer_list<std::string_view> parts) {
            std::string text;
            for (std::string_view part : parts)
                text += part;
            return text;
        };
        record_separator = join({",", line_break});
        record_end = join({line_break, "  }"});
        const std::string_view type_names[] = {"move", "click", "scroll", "key_press",
                                               "key_release"};
        for (std::size_t i = 0; i < std::size(type_names); ++i)
            record_start[i] = join({"  {", line_break, "    \"type\": \"", type_names[i], "\",",
                                    line_break, "    \"time\": "});
        const auto member = [&](std::string_view name) {
            return join({",", line_break, "    \"", name, "\": "});
        };
        x = member("x");
        y = member("y");
        button = member("button");
        pressed = member("pressed");
        dx = member("dx");
        dy = member("dy");
        key = member("key");
    }

    std::string record_start[5]; // by event_type: "  {", "type", and the start of "time"
    std::string record_separator;
    std::string record_end;
    std::string x, y, button, pressed, dx, dy, key;
};

void append_record(std::string& out, const layout& l, const event_record& r) {
    out += l.record_start[static_cast<std::size_t>(r.type)];
    append_double(out, r.time);
    switch (r.type) {
    case event_type::move:
    case event_type::click:
        out += l.x;
        append_number(out, r.x);
        out += l.y;
        append_number(out, r.y);
        if (r.type == event_type::click) {
            out += l.button;
            append_json_string(out, button_text(r.button));
            out += l.pressed;
            out += r.pressed ? "true" : "false";
        }
        break;
    case event_type::scroll:
        out += l.dx;
        append_number(out, r.dx);
        out += l.dy;
        append_number(out, r.dy);
        break;
    case event_type::key_press:
    case event_type::key_release:
        out += l.key;
        append_json_string(out, key_text(r.k));
        break;
    }
    out += l.record_end;
}

// Appends the whole file's text to `out`, handing `out` to `flush` whenever it has grown past
// `chunk` bytes; `flush` empties it.
template <class Flush>
void format_into(std::string& out, const std::vector<event_record>& events,
                 std::string_view line_break, std::size_t chunk, Flush&& flush) {
    if (events.empty()) {
        out += "[]";
        return;
    }
    const layout l(line_break);
    out += '[';
    out += line_break;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i > 0)
            out += l.record_separator;
        append_record(out, l, events[i]);
        if (out.size() >= chunk)
            flush(out);
    }
    out += line_break;
    out += ']';
}

} // namespace

std::string format_macro(const std::vector<event_record>& events, std::string_view line_break) {
    std::string out;
    out.reserve(events.size() * (bytes_per_record_estimate + 6 * line_break.size()) + 8);
    format_into(out, events, line_break, std::string::npos, [](std::string&) {});
    return out;
}

void write_macro_file(const std::filesystem::path& path, const std::vector<event_record>& events) {
    replacement_file file(path);
    std::string buffer;
    buffer.reserve(save_chunk + 4096);
    format_into(buffer, events, text_line_break(), save_chunk, [&](std::string& text) {
        file.write(text);
        text.clear();
    });
    file.write(buffer);
    file.commit();
}

} // namespace keyloom
