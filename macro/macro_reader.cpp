// SPDX-License-Identifier: MIT
#include "macro/macro_reader.hpp"

#include "macro/regular_file.hpp"
#include "macro/text_limit.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace keyloom {
namespace {

// The file is one JSON array, often of millions of records. Parsing it as one document would
// hold the text, the parser's index and its tape of the whole file at once, several times the
// file's size. Instead it is parsed in pieces: a run of whole elements, cut at a comma between
// two elements, parsed as an array of its own and turned into records at once. Each piece is
// parsed completely, so every byte of the file is still checked as JSON.
//
// Why cutting is safe: if the text is  [ A , B , C ]  and each of "[A]", "[B]" and "[C]" is a
// non-empty JSON array, then the whole text is that array of their elements. So a cut that
// turns out not to lie between two elements (a comma in a string, or inside a record) can never
// make a bad file readable; it only makes a piece fail. Cuts are first guessed where a record
// ends ("}" and ","), which is cheap; when a guessed piece fails, the piece is cut again exactly,
// by following strings and brackets from its start, and only a failure then is the file's.
//
// The same holds for parts: a long file is cut into a few parts at guessed record ends, each
// read and parsed piece by piece on a thread of its own (see parse_file at the bottom).

namespace od = simdjson::ondemand;

// A piece that isn't JSON; where the cut was exact, the file isn't either.
struct bad_json {
    simdjson::error_code code;
};

template <typename T> T get(simdjson::simdjson_result<T>&& result) {
    T value;
    if (const auto error = std::move(result).get(value))
        throw bad_json{error};
    return value;
}

bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The nesting a full parse of the file accepts; the top-level list is the first level.
constexpr std::size_t max_depth = 1024;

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

// simdjson 3.0's own number parsing (the part compiled into this program) gets some doubles
// of 19 or more significant digits wrong; a number of 18 digits or more, once the parser has
// found it valid, is converted again by the standard library. The writer's shortest forms have
// 17 at most, so this costs nothing on the program's own files.
bool long_mantissa(std::string_view token) {
    int digits = 0;
    for (const char c : token) {
        if (c == 'e' || c == 'E')
            break;
        digits += c >= '0' && c <= '9';
    }
    return digits >= 18;
}

double exact_double(std::string_view token) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error == std::errc::result_out_of_range) // too small: a too large one isn't valid
        return token.starts_with('-') ? -0.0 : 0.0;
    return value;
}

void check(simdjson::error_code error) {
    if (error)
        throw bad_json{error};
}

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
            m.real = long_mantissa(token) ? exact_double(token) : n.get_double();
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

// Whether the whole text has been gone through. simdjson 3.0 has no public way to ask (later
// releases have document::at_end()); its document's iterator can tell, reached as a base class
// member through a class derived from it.
template <typename Document> struct document_iterator : Document {
    static bool at_end(Document& doc) { return (doc.*(&document_iterator::iter)).at_end(); }
};

template <typename Document> bool at_end(Document& doc) {
    if constexpr (requires { doc.at_end(); })
        return doc.at_end();
    else
        return document_iterator<Document>::at_end(doc);
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Where a record ends in every file the program writes: a "}", spaces, then a comma. The
// comma's index; or, for a "}" whose spaces run to the end of the text, the brace's, to look
// again from once more text is there.
struct record_end {
    std::size_t at;
    bool comma;
};

std::optional<record_end> find_record_end(std::string_view text, std::size_t from) {
    for (;;) {
        const std::size_t brace = text.find('}', from);
        if (brace == std::string_view::npos)
            return std::nullopt;
        std::size_t i = brace + 1;
        while (i < text.size() && is_space(text[i]))
            ++i;
        if (i == text.size())
            return record_end{brace, false};
        if (text[i] == ',')
            return record_end{i, true};
        from = brace + 1;
    }
}

// Reads up to `count` bytes of the file from `offset` on; 0 at its end.
using random_source = std::function<std::size_t(std::uint64_t, char*, std::size_t)>;

// A run of the file parsed by one piece_parser. One that doesn't start the file starts on the
// comma before its first element; one that doesn't end it stops right before the comma after
// its last, and is closed as a list of its own.
struct part_range {
    std::uint64_t begin = 0;
    std::optional<std::uint64_t> end; // none: up to the end of the file, however long by then
    bool opens = true;                // starts the file
    bool closes = true;               // ends it
};

// Reads a part of the file and parses it piece by piece; see the top of this file.
class piece_parser {
public:
    piece_parser(const random_source& read, part_range range, read_sizes sizes,
                 std::uint64_t records_hint)
        : read_(read), range_(range), offset_(range.begin), sizes_(sizes) {
        // A small part needs no more than its own size of buffer.
        const std::uint64_t size = range.end ? *range.end - range.begin : records_hint;
        sizes_.block =
            std::clamp<std::uint64_t>(size + 1, 1, std::max<std::size_t>(sizes_.block, 1));
        sizes_.piece = std::max<std::size_t>(sizes_.piece, 1);
        // Room for a record per 32 bytes of file, about twice what a file the program wrote
        // needs: pages never written to cost no memory, and the list need not be copied while
        // it grows. Only a denser file makes it grow.
        builder_.data.records.reserve(static_cast<std::size_t>(records_hint / 32 + 16));
    }

    macro_builder run() {
        while (!eof_ && end_ < byte_order_mark.size())
            read_more();
        if (range_.opens) {
            if (std::string_view(buffer_.get(), end_).starts_with(byte_order_mark))
                throw unreadable_macro_file("byte-order mark");
        } else {
            if (end_ == 0 || buffer_[0] != ',')
                throw unreadable_macro_file("a part doesn't start between two elements");
            begin_ = 1;
            first_ = false;
        }
        for (;;) {
            if (const auto cut = guessed_cut(); cut && parse_piece(*cut, false))
                continue;
            if (const auto cut = exact_cut()) {
                parse_piece(*cut, true);
                continue;
            }
            parse_last_piece();
            return std::move(builder_);
        }
    }

private:
    // Where the piece's own text starts: at the file's start for the first piece, otherwise on
    // the comma before it, which becomes the piece's "[".
    std::size_t piece_start() const { return first_ ? begin_ : begin_ - 1; }

    void read_more() {
        if (capacity_ - end_ < sizes_.block) {
            const std::size_t keep = buffer_ ? piece_start() : 0;
            if (keep > 0) {
                std::memmove(buffer_.get(), buffer_.get() + keep, end_ - keep);
                end_ -= keep;
                begin_ -= keep;
            }
            if (capacity_ - end_ < sizes_.block) {
                // Grown in place where the allocator can: a big block is remapped rather than
                // copied, so a record of hundreds of megabytes never has two copies at once.
                const std::size_t capacity = std::max(capacity_ * 2, end_ + sizes_.block);
                char* const bigger =
                    static_cast<char*>(std::realloc(buffer_.get(), capacity + padding));
                if (!bigger)
                    throw std::bad_alloc();
                (void)buffer_.release();
                buffer_.reset(bigger);
                capacity_ = capacity;
            }
        }
        std::size_t want = sizes_.block;
        if (range_.end)
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *range_.end - offset_));
        const std::size_t got = want == 0 ? 0 : read_(offset_, buffer_.get() + end_, want);
        if (got == 0)
            eof_ = true;
        end_ += got;
        offset_ += got;
    }

    // A "}" followed by a comma, at least a piece's length from the start: where a record ends
    // in every file the program writes.
    std::optional<std::size_t> guessed_cut() {
        std::size_t from = sizes_.piece; // from the piece's start, which reading may move
        for (;;) {
            if (begin_ + from < end_) {
                const auto found =
                    find_record_end(std::string_view(buffer_.get(), end_), begin_ + from);
                if (found && found->comma)
                    return found->at;
                from = (found ? found->at : end_) - begin_;
            }
            // A long run without a record end: no records of this program's, so cut exactly.
            if (eof_ || from > 8 * sizes_.piece + sizes_.block)
                return std::nullopt;
            read_more();
        }
    }

    // The first comma between two elements of the top-level array at least a piece's length
    // from the start, found by following strings and brackets. None when the top level isn't an
    // array, when the array ends first, or at the end of the file: the rest is then one piece.
    std::optional<std::size_t> exact_cut() {
        bool in_array = !first_;
        std::size_t depth = in_array ? 1 : 0;
        bool in_string = false;
        bool escaped = false;
        std::size_t at = 0; // from the piece's start
        for (;;) {
            for (; begin_ + at < end_; ++at) {
                const char c = buffer_[begin_ + at];
                if (in_string) {
                    if (escaped)
                        escaped = false;
                    else if (c == '\\')
                        escaped = true;
                    else if (c == '"')
                        in_string = false;
                } else if (!in_array) {
                    if (is_space(c))
                        continue;
                    if (c != '[')
                        return std::nullopt;
                    in_array = true;
                    depth = 1;
                } else if (c == '"') {
                    in_string = true;
                } else if (c == '[' || c == '{') {
                    ++depth;
                } else if (c == ']' || c == '}') {
                    if (--depth == 0)
                        return std::nullopt;
                } else if (c == ',' && depth == 1 && at >= sizes_.piece) {
                    return begin_ + at;
                }
            }
            if (eof_)
                return std::nullopt;
            read_more();
        }
    }

    // Parses [piece_start(), cut) as an array closed at the cut. A failure of a guessed cut
    // returns false; of an exact one, the file is unreadable.
    bool parse_piece(std::size_t cut, bool exact) {
        char* const buffer = buffer_.get();
        const std::size_t start = piece_start();
        if (!first_)
            buffer[start] = '[';
        buffer[cut] = ']';
        const bool parsed = walk(start, cut + 1 - start, false);
        buffer[cut] = ',';
        if (!parsed) {
            if (exact)
                throw unreadable_macro_file(simdjson::error_message(error_));
            return false;
        }
        begin_ = cut + 1;
        first_ = false;
        return true;
    }

    void parse_last_piece() {
        while (!eof_)
            read_more();
        // After the file's last byte the parser may look ahead into bytes that were never read.
        std::memset(buffer_.get() + end_, ' ', padding);
        const std::size_t start = piece_start();
        if (!first_)
            buffer_[start] = '[';
        std::size_t length = end_ - start;
        if (!range_.closes)
            buffer_[start + length++] = ']';
        if (!walk(start, length, true))
            throw unreadable_macro_file(simdjson::error_message(error_));
    }

    // Parses the text as a list and adds its records. Only the whole file may be a single value
    // other than a list, and only it may be an empty list: an empty piece stands for two commas
    // in a row, or a comma right after the "[" or right before the "]".
    bool walk(std::size_t start, std::size_t length, bool last) {
        const std::size_t records = builder_.data.records.size();
        try {
            if (length > parser_.capacity())
                // Room for a level more than decode() lets through: the parser keeps one slot
                // per level and doesn't check the count itself.
                check(parser_.allocate(std::max(length, 2 * parser_.capacity()), max_depth + 2));
            od::document doc =
                get(parser_.iterate(buffer_.get() + start, length, capacity_ + padding - start));
            const bool whole_file = last && first_ && range_.closes;
            if (whole_file && get(doc.type()) != od::json_type::array) {
                // Nothing in a file that isn't a list plays. Such a file is checked by a full
                // parse: this parser lets a single value followed by letters pass ("falsex").
                simdjson::dom::parser whole;
                check(whole.parse(buffer_.get() + start, length, false).error());
                add_unplayable(builder_);
                return true;
            }
            bool empty = true;
            for (auto element : get(doc.get_array())) {
                add_element(builder_, get(std::move(element)));
                empty = false;
            }
            if (empty && !whole_file)
                throw bad_json{simdjson::TAPE_ERROR};
            // The parser stops at the end of the first value and leaves what follows unread.
            if (!at_end(doc))
                throw bad_json{simdjson::TRAILING_CONTENT};
        } catch (const bad_json& e) {
            // A guessed piece that fails is parsed again from its start.
            builder_.data.records.resize(records);
            error_ = e.code;
            return false;
        }
        return true;
    }

    // The parser's padding, and a byte for the "]" that closes a part the file doesn't end.
    static constexpr std::size_t padding = simdjson::SIMDJSON_PADDING + 1;

    const random_source& read_;
    part_range range_;
    std::uint64_t offset_; // in the file, of the next byte to read
    read_sizes sizes_;
    struct free_buffer {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char[], free_buffer> buffer_; // capacity_ bytes and the padding after them
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0; // the first byte of the current piece's elements
    std::size_t end_ = 0;   // bytes in the buffer
    bool eof_ = false;
    bool first_ = true; // the current piece starts at the start of the file
    od::parser parser_;
    simdjson::error_code error_ = simdjson::SUCCESS; // why the last walk failed
    macro_builder builder_;
};

template <typename F> macro_data reading(F&& f) {
    try {
        return f();
    } catch (const unreadable_macro_file&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw unreadable_macro_file("out of memory");
    } catch (const not_a_readable_file& e) {
        throw unreadable_macro_file(e.what());
    }
}

// A long file is parsed in parts side by side, one per core, cut where a record seems to end
// (see the top of this file). Where a part fails, the cut may have been wrong, so the whole file
// is then parsed again in one part, which finds out whether it really is bad and why.
std::size_t part_count(std::uint64_t size, read_sizes sizes) {
    if (sizes.parts == 0)
        sizes.parts = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    const std::uint64_t parts = size / std::max<std::size_t>(sizes.min_part, 1);
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(parts, 1, sizes.parts));
}

// The commas where parts start: near equal shares of the file, each at a record's end.
std::vector<std::uint64_t> part_starts(const random_source& read, std::uint64_t size,
                                       std::size_t parts) {
    std::vector<std::uint64_t> starts;
    std::string window(std::size_t{1} << 16, '\0');
    for (std::size_t k = 1; k < parts; ++k) {
        const std::uint64_t near = size / parts * k;
        if (!starts.empty() && near <= starts.back())
            continue;
        const std::size_t got = read(near, window.data(), window.size());
        if (const auto found = find_record_end(std::string_view(window.data(), got), 0);
            found && found->comma)
            starts.push_back(near + found->at);
    }
    return starts;
}

std::optional<macro_builder> parse_side_by_side(const random_source& read, std::uint64_t size,
                                                const std::vector<std::uint64_t>& starts,
                                                read_sizes sizes) {
    const std::size_t parts = starts.size() + 1;
    std::vector<std::optional<macro_builder>> built(parts);
    const auto parse_part = [&](std::size_t k) {
        part_range range;
        range.begin = k == 0 ? 0 : starts[k - 1];
        if (k + 1 < parts)
            range.end = starts[k];
        range.opens = k == 0;
        range.closes = k + 1 == parts;
        try {
            // The first part's list takes all records in the end.
            const std::uint64_t hint = k == 0 ? size : range.end.value_or(size) - range.begin;
            built[k] = piece_parser(read, range, sizes, hint).run();
        } catch (...) { // the whole file is parsed again, which tells why
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (std::size_t k = 1; k < parts; ++k)
                helpers.emplace_back(parse_part, k);
        } catch (const std::system_error&) { // a part not parsed counts as one that failed
        }
        parse_part(0);
    }
    for (const auto& part : built)
        if (!part)
            return std::nullopt;
    macro_builder whole = std::move(*built[0]);
    for (std::size_t k = 1; k < parts; ++k)
        append(whole, std::move(*built[k]));
    return whole;
}

macro_data parse_file(const random_source& read, std::uint64_t size, read_sizes sizes) {
    if (const std::size_t parts = part_count(size, sizes); parts > 1) {
        const auto starts = part_starts(read, size, parts);
        if (!starts.empty())
            if (auto whole = parse_side_by_side(read, size, starts, sizes))
                return std::move(whole->data);
    }
    return piece_parser(read, part_range{}, sizes, size).run().data;
}

} // namespace

macro_data read_macro(const std::filesystem::path& path) {
    return reading([&] {
        regular_file file(path);
        const random_source read = [&file](std::uint64_t offset, char* out, std::size_t count) {
            return file.read_at(offset, out, count);
        };
        return parse_file(read, file.size(), read_sizes{});
    });
}

macro_data parse_macro(std::string_view text) {
    return parse_macro(text, read_sizes{});
}

macro_data parse_macro(std::string_view text, read_sizes sizes) {
    return reading([&] {
        const random_source read = [text](std::uint64_t offset, char* out, std::size_t count) {
            if (offset >= text.size())
                return std::size_t{0};
            const std::size_t n = std::min<std::uint64_t>(count, text.size() - offset);
            std::memcpy(out, text.data() + offset, n);
            return n;
        };
        return parse_file(read, text.size(), sizes);
    });
}

} // namespace keyloom
