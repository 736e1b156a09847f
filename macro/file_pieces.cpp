// SPDX-License-Identifier: MIT
#include "macro/file_pieces.hpp"

#include "macro/record_decoding.hpp"
#include "macro/simdjson_workarounds.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace keyloom::reader {
namespace {

namespace od = simdjson::ondemand;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Reads a part of the file and parses it piece by piece; see file_pieces.hpp.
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
                check(parser_.allocate(std::max(length, 2 * parser_.capacity()),
                                       parser_depth(max_depth)));
            od::document doc =
                get(parser_.iterate(buffer_.get() + start, length, capacity_ + padding - start));
            const bool whole_file = last && first_ && range_.closes;
            if (whole_file && get(doc.type()) != od::json_type::array) {
                // Nothing in a file that isn't a list plays; all of it is still checked.
                check(single_value_error(buffer_.get() + start, length));
                add_unplayable(builder_);
                return true;
            }
            if (!add_elements(builder_, get(doc.get_array())) && !whole_file)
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

} // namespace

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

macro_builder parse_in_pieces(const random_source& read, part_range range, read_sizes sizes,
                              std::uint64_t records_hint) {
    return piece_parser(read, range, sizes, records_hint).run();
}

} // namespace keyloom::reader
