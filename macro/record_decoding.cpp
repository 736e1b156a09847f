// SPDX-License-Identifier: MIT
#include "macro/record_decoding.hpp"

#include "input/text_limit.hpp"
#include "macro/simdjson_workarounds.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace keyloom::reader {
namespace {

namespace od = simdjson::ondemand;

// A member's value as far as a record uses it. Decoding a value checks all of it, nested lists
// and objects included, since the parser checks only what is asked of it. Plain data, left
// unset until decoded: a million records decode millions of these.
struct member_value {
    // long_text: a text longer than the member could use, checked but not decoded.
    enum class kind : std::uint8_t { other, integer, real, text, long_text };
    kind k;
    bool truthy; // false only for false, zero, null, "", [] and {}
    union {
        std::int64_t integer;
        double real;
    };
    const char* text;
    std::size_t text_size;
};

// Texts are unescaped (into the parser's own buffer) only up to the length a record could use:
// a key or button text past max_key_text_bytes names nothing, and a type text past six bytes a
// letter can't be one of the five types, even with every letter escaped. A longer text is only
// checked, where it lies, and never copied, so a file of one huge text costs about its own size
// to read. Other members' texts only count as empty or not, and get the key texts' bound.
constexpr std::size_t type_text_bytes = 6 * std::string_view("key_release").size();
constexpr std::size_t other_text_bytes = max_key_text_bytes;

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 unit of a "\uXXXX" escape at `at` (the backslash), if it is one.
std::optional<unsigned> u_escape(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!is_hex(text[i]))
            return std::nullopt;
        const char c = text[i];
        unit = unit * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return unit;
}

// Checks the escapes of a text as written between its quotes the way unescaping it would: the
// parser's first pass has already checked its UTF-8, its control characters and its end.
// Every escape must be one of JSON's, and a \u escape of a surrogate half one of a pair, high
// then low.
void check_escapes(std::string_view text) {
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
        if (at + 1 == text.size())
            throw bad_json{simdjson::STRING_ERROR};
        if (std::string_view("\"\\/bfnrt").find(text[at + 1]) != std::string_view::npos) {
            at += 2;
            continue;
        }
        const auto unit = u_escape(text, at);
        if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF))
            throw bad_json{simdjson::STRING_ERROR};
        at += 6;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            const auto low = u_escape(text, at);
            if (!low || *low < 0xDC00 || *low > 0xDFFF)
                throw bad_json{simdjson::STRING_ERROR};
            at += 6;
        }
    }
}

// A text value as written, between its quotes; none where the token doesn't look like one,
// which the parser then reports.
std::optional<std::string_view> written_text(od::value& value) {
    std::string_view token = value.raw_json_token(); // up to the next token
    while (!token.empty() && is_space(token.back()))
        token.remove_suffix(1);
    if (token.size() < 2 || token.front() != '"' || token.back() != '"')
        return std::nullopt;
    return token.substr(1, token.size() - 2);
}

// A member's name as written, between its quotes; the parser's first pass has found its end.
std::string_view written_name(const od::raw_json_string& raw) {
    const char* const start = raw.raw();
    const char* end = start;
    while (*end != '"')
        end += *end == '\\' ? 2 : 1;
    return std::string_view(start, static_cast<std::size_t>(end - start));
}

// The longest name a record uses, with every letter escaped.
constexpr std::size_t name_bytes = 6 * std::string_view("pressed").size();

// A member's name, unescaped; none for one too long to be a name that records use, which is
// only checked, as a long text is.
std::optional<std::string_view> member_name_text(od::field& field) {
    const std::string_view written = written_name(field.key());
    if (written.size() > name_bytes) {
        check_escapes(written);
        return std::nullopt;
    }
    return get(field.unescaped_key());
}

void decode(od::value value, std::size_t depth, member_value& m,
            std::size_t text_bytes = other_text_bytes) {
    m.k = member_value::kind::other;
    m.truthy = false;
    switch (get(value.type())) {
    case od::json_type::array:
        if (depth > max_depth)
            throw bad_json{simdjson::DEPTH_ERROR};
        for (auto element : get(value.get_array())) {
            member_value inner;
            decode(get(std::move(element)), depth + 1, inner);
            m.truthy = true;
        }
        break;
    case od::json_type::object:
        if (depth > max_depth)
            throw bad_json{simdjson::DEPTH_ERROR};
        for (auto member : get(value.get_object())) {
            od::field field = get(std::move(member));
            member_name_text(field);
            member_value inner;
            decode(field.value(), depth + 1, inner);
            m.truthy = true;
        }
        break;
    case od::json_type::number: {
        const std::string_view token = value.raw_json_token();
        const od::number n = get(value.get_number());
        switch (n.get_number_type()) {
        case od::number_type::signed_integer:
            m.k = member_value::kind::integer;
            m.integer = n.get_int64();
            m.truthy = m.integer != 0;
            break;
        case od::number_type::unsigned_integer:
            // Integers stay integers; one beyond the int64 range becomes a double.
            m.k = member_value::kind::real;
            m.real = static_cast<double>(n.get_uint64());
            m.truthy = true;
            break;
        case od::number_type::floating_point_number:
            m.k = member_value::kind::real;
            m.real = exact_double(token, n.get_double());
            // -0.0 == 0.0, and NaN can't come out of the parser.
            m.truthy = m.real != 0.0;
            break;
        }
        break;
    }
    case od::json_type::string: {
        if (const auto written = written_text(value); written && written->size() > text_bytes) {
            check_escapes(*written);
            get(value.get_raw_json_string()); // steps over it without unescaping
            m.k = member_value::kind::long_text;
            m.truthy = true;
            break;
        }
        const std::string_view text = get(value.get_string());
        m.k = member_value::kind::text;
        m.text = text.data();
        m.text_size = text.size();
        m.truthy = !text.empty();
        break;
    }
    case od::json_type::boolean:
        m.truthy = get(value.get_bool());
        break;
    case od::json_type::null:
        if (!get(value.is_null()))
            throw bad_json{simdjson::N_ATOM_ERROR};
        break;
    }
}

// The members a record's type may use; of several with the same name the last one counts.
enum member_name : std::uint8_t { type, time, x, y, dx, dy, button, pressed, key, member_count };

struct record_members {
    std::uint16_t present = 0; // bit n: member n was there
    member_value value[member_count];

    const member_value* find(member_name n) const {
        return present & (1u << n) ? &value[n] : nullptr;
    }
};

std::optional<member_name> name_of(std::string_view name) {
    static constexpr std::string_view names[member_count] = {
        "type", "time", "x", "y", "dx", "dy", "button", "pressed", "key"};
    for (std::uint8_t n = 0; n < member_count; ++n)
        if (name == names[n])
            return static_cast<member_name>(n);
    return std::nullopt;
}

// The names as the program writes them, compared without unescaping; any other spelling, and
// every unknown name, goes the long way.
std::optional<member_name> plain_name_of(const od::raw_json_string& raw) {
    switch (raw.raw()[0]) {
    case 't':
        return raw.unsafe_is_equal("type")   ? std::optional(type)
               : raw.unsafe_is_equal("time") ? std::optional(time)
                                             : std::nullopt;
    case 'x':
        return raw.unsafe_is_equal("x") ? std::optional(x) : std::nullopt;
    case 'y':
        return raw.unsafe_is_equal("y") ? std::optional(y) : std::nullopt;
    case 'd':
        return raw.unsafe_is_equal("dx")   ? std::optional(dx)
               : raw.unsafe_is_equal("dy") ? std::optional(dy)
                                           : std::nullopt;
    case 'b':
        return raw.unsafe_is_equal("button") ? std::optional(button) : std::nullopt;
    case 'p':
        return raw.unsafe_is_equal("pressed") ? std::optional(pressed) : std::nullopt;
    case 'k':
        return raw.unsafe_is_equal("key") ? std::optional(key) : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<number> as_number(const member_value* value) {
    if (!value)
        return std::nullopt;
    switch (value->k) {
    case member_value::kind::integer:
        return number{value->integer};
    case member_value::kind::real:
        return number{value->real};
    default:
        return std::nullopt;
    }
}

// None also for a text too long to decode.
std::optional<std::string_view> as_string(const member_value* value) {
    if (!value || value->k != member_value::kind::text)
        return std::nullopt;
    return std::string_view(value->text, value->text_size);
}

bool is_text(const member_value* value) {
    return value &&
           (value->k == member_value::kind::text || value->k == member_value::kind::long_text);
}

void add_record(macro_builder& b, const record_members& m) {
    const auto time = as_number(m.find(member_name::time));
    if (!time || !m.find(type))
        return add_unplayable(b);
    const double t = to_double(*time);
    const auto type_text = as_string(m.find(type));
    if (!type_text) // a type that isn't text names none of the five
        return add_ignored(b, t);
    const std::string_view kind = *type_text;
    if (kind == "move") {
        const auto px = as_number(m.find(x));
        const auto py = as_number(m.find(y));
        if (!px || !py)
            return add_unplayable(b);
        return add_move(b, t, *px, *py);
    }
    if (kind == "click") {
        const auto px = as_number(m.find(x));
        const auto py = as_number(m.find(y));
        const member_value* text = m.find(button);
        const member_value* down = m.find(pressed);
        if (!px || !py || !is_text(text) || !down)
            return add_unplayable(b);
        return add_click(b, t, *px, *py, as_string(text), down->truthy);
    }
    if (kind == "scroll") {
        const auto px = as_number(m.find(dx));
        const auto py = as_number(m.find(dy));
        if (!px || !py)
            return add_unplayable(b);
        return add_scroll(b, t, *px, *py);
    }
    if (kind == "key_press")
        return add_key(b, record_kind::key_press, t, as_string(m.find(key)));
    if (kind == "key_release")
        return add_key(b, record_kind::key_release, t, as_string(m.find(key)));
    add_ignored(b, t);
}

// One element of the top-level list.
void add_element(macro_builder& b, od::value value) {
    if (get(value.type()) != od::json_type::object) {
        member_value ignored;
        decode(value, 2, ignored);
        if (!ends_unplayable(b))
            add_unplayable(b);
        return;
    }
    record_members m;
    for (auto member : get(value.get_object())) {
        od::field field = get(std::move(member));
        auto name = plain_name_of(field.key());
        if (!name)
            if (const auto text = member_name_text(field))
                name = name_of(*text);
        if (name) {
            const std::size_t text_bytes = *name == type                     ? type_text_bytes
                                           : *name == key || *name == button ? max_key_text_bytes
                                                                             : other_text_bytes;
            decode(field.value(), 3, m.value[*name], text_bytes);
            m.present |= static_cast<std::uint16_t>(1u << *name);
        } else {
            member_value ignored;
            decode(field.value(), 3, ignored);
        }
    }
    // The replay ends at an unplayable record, so nothing after one is ever needed; the rest
    // of the file is still checked as JSON.
    if (!ends_unplayable(b))
        add_record(b, m);
}

} // namespace

bool add_elements(macro_builder& b, od::array list) {
    bool any = false;
    for (auto element : list) {
        add_element(b, get(std::move(element)));
        any = true;
    }
    return any;
}

} // namespace keyloom::reader
