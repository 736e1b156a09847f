// SPDX-License-Identifier: MIT
#include "macro/macro_reader.hpp"

#include "input/key_text.hpp"
#include "input/text_limit.hpp"
#include "macro/macro_writer.hpp"
#include "tests/fakes/fake_synthesizer.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <string>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#endif

namespace keyloom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lines = std::vector<std::string>;

// Every record as one line: its kind, time and what the worker uses of it.
lines describe(const macro_data& data) {
    // The lines are compared whole, so a difference in any field (kind, time, coordinates, button,
    // press state or key text) fails the comparison and shows up in the printed diff.
    lines out;
    // Numbers print through fakes::number_text, so an integer and a double stay apart: the test of
    // duplicate members expects x 7 as "7" but time 3 as "3.0".
    const auto n = [](number v) { return fakes::number_text(v); };
    for (const macro_record& r : data.records) {
        // The time is wrapped as a double whatever the file held, so a time written as 1 prints as
        // "1.0", as in "key_release 1.0 a".
        const std::string time = n(number{r.time});
        switch (r.kind) {
        case record_kind::move:
            out.push_back("move " + time + " " + n(record_x(r)) + " " + n(record_y(r)));
            break;
        case record_kind::click:
            // The record's text indexes the button table; the line shows the button's text as
            // written and "down" or "up" from the pressed value.
            out.push_back("click " + time + " " + n(record_x(r)) + " " + n(record_y(r)) + " " +
                          data.buttons.at(r.text).text + (record_pressed(r) ? " down" : " up"));
            break;
        case record_kind::scroll:
            out.push_back("scroll " + time + " " + n(record_x(r)) + " " + n(record_y(r)));
            break;
        case record_kind::key_press:
        case record_kind::key_release: {
            // A key record whose text could not be decoded prints "skipped" with its kept text in
            // quotes. A record with no key text, or with one past max_key_text_bytes, prints
            // skipped "".
            const key_entry& k = data.keys.at(r.text);
            out.push_back(
                std::string(r.kind == record_kind::key_press ? "key_press " : "key_release ") +
                time + " " + (k.k ? k.text : "skipped \"" + k.text + "\""));
            break;
        }
        case record_kind::ignored:
            out.push_back("ignored " + time);
            break;
        // An unplayable record prints no time. In the wrong-shape tests it is always the last
        // line, since the records end there.
        case record_kind::unplayable:
            out.push_back("unplayable");
            break;
        }
    }
    return out;
}

// Pieces of a single byte and reads of one to a few bytes put a cut at every comma that could
// be one, and parts of a few bytes cut where a record seems to end, also inside a text; the
// result must not depend on where the cuts fall.
const read_sizes tiny_sizes[] = {{1, 1},       {3, 2},       {7, 16},
                                 {1, 1, 3, 1}, {3, 2, 2, 1}, {7, 16, 4, 8}};

// Feeds SCOPED_TRACE and the throw checks, so a failure names the block, piece and part sizes that
// produced it.
std::string sizes_name(const read_sizes& sizes) {
    return "block " + std::to_string(sizes.block) + ", piece " + std::to_string(sizes.piece) +
           ", parts " + std::to_string(sizes.parts) + " of " + std::to_string(sizes.min_part);
}

// Parses `text` at the default sizes and at every tiny size; all must agree.
lines parse_everywhere(const std::string& text) {
    // The default-size result is the reference, and it is returned so callers can also check it
    // against the lines they expect. Each content test that calls this therefore also checks that
    // moving the cuts changes nothing.
    const lines expected = describe(parse_macro(text));
    // Each entry of tiny_sizes is tried in turn. The two-field entries leave parts and min_part at
    // their defaults.
    for (const read_sizes sizes : tiny_sizes) {
        SCOPED_TRACE(sizes_name(sizes));
        EXPECT_EQ(describe(parse_macro(text, sizes)), expected);
    }
    return expected;
}

// gtest builds a fresh fixture for each test, so every test has its own temp_folder and its own
// macro.json.
class macro_file : public ::testing::Test {
protected:
    // The stream is a temporary, so it is closed and flushed before the path is returned and read.
    // Binary mode keeps CR, LF and bytes such as \xFF exactly as given.
    fs::path write(const std::string& bytes) {
        const fs::path path = dir_ / "macro.json";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    testing::temp_folder dir_;
};

// Readable cases must read the same from disk as parsed in memory at every size. Unreadable ones
// must throw unreadable_macro_file from every entry point.
struct file_case {
    const char* name;
    std::string bytes;
    bool readable;
};

// A small playable record, used as filler so that a fault sits after records that already parsed.
const std::string move_record = R"({"type": "move", "time": 0.5, "x": 1, "y": 2})";

// One long text, with `inside` in the middle and at the end, as a key, a button, a type, in an
// unknown member and as a member's name; the first record alone holds it as a key.
std::string long_texts(const std::string& inside) {
    // Two runs of 80 bytes make the text at least 160 bytes, past max_key_text_bytes (64 by the
    // later 64/65-byte cases), even when inside is short. With "\q" it is 164 bytes written.
    const std::string text = std::string(80, 'a') + inside + std::string(80, 'a') + inside;
    // The same text goes in as a key, a button, a type, an element of an unknown member's list and
    // an unknown member's name, so every place a long text can lie is checked.
    return R"([{"type": "key_press", "time": 0, "key": ")" + text + R"("},
               {"type": "click", "time": 0, "x": 1, "y": 2, "button": ")" +
           text + R"(", "pressed": true},
               {"type": ")" +
           text + R"(", "time": 0},
               {"type": "move", "time": 0, "x": 1, "y": 2, "extra": [")" +
           text + R"("], ")" + text + R"(": 1}])";
}

TEST_F(macro_file, readable_and_unreadable_files) {
    const file_case cases[] = {
        {"empty list", "[]", true},
        {"records", "[" + move_record + "]", true},
        {"byte-order mark", "\xEF\xBB\xBF[]", false},
        {"byte-order mark after white space is not JSON", " \xEF\xBB\xBF[]", false},
        {"invalid byte in a string", "[\"\xFF\"]", false},
        {"overlong encoding", "[\"\xC0\xAF\"]", false},
        {"encoded surrogate", "[\"\xED\xA0\x80\"]", false},
        {"truncated sequence at the end", "[\"\xE2\x82\"]", false},
        {"valid non-ASCII text", "[\"\xC3\xB6\xED\x95\x9C\"]", true},
        {"empty file", "", false},
        {"only white space", " \r\n\t", false},
        {"unclosed list", "[{\"type\": \"move\"}", false},
        {"trailing comma", "[1,]", false},
        {"two values", "[] []", false},
        {"NaN is not JSON", "[NaN]", false},
        {"Infinity is not JSON", "[-Infinity]", false},
        {"single quotes", "['move']", false},
        {"integer beyond 64 bits", "[100000000000000000000]", false},
        {"number beyond a double", "[1e400]", false},
        {"wrong shape is still readable: object", R"({"type": "move"})", true},
        {"wrong shape is still readable: number", "5", true},
        {"a single value followed by letters", "falsex", false},
        {"a single value followed by a backslash", "false\\", false},
        {"a single text followed by a backslash", "\"a\"\\", false},
        {"a single null followed by letters", "nullx", false},
        {"CRLF line breaks", "[\r\n  {\r\n    \"type\": \"move\"\r\n  }\r\n]", true},
        // Faults after the first records, and in members the worker never looks at: the whole
        // text is checked before anything plays.
        {"bad UTF-8 in the last record", "[" + move_record + ", " + move_record + ", \"\xFF\"]",
         false},
        {"a broken literal in an unknown member",
         "[" + move_record + R"(, {"type": "move", "extra": tru, "time": 1, "x": 1, "y": 1}])",
         false},
        {"an integer beyond 64 bits in an unknown member",
         "[" + move_record + R"(, {"extra": 100000000000000000000}, )" + move_record + "]", false},
        {"a record after an unplayable one still has to be JSON",
         "[5, " + move_record + ", {\"x\": [}]", false},
        {"trailing comma after records", "[" + move_record + "," + move_record + ",]", false},
        {"comma right after the opening bracket", "[," + move_record + "]", false},
        {"two commas in a row", "[" + move_record + ",," + move_record + "]", false},
        {"missing comma between records", "[" + move_record + " " + move_record + "]", false},
        {"text after the list", "[" + move_record + "," + move_record + "] x", false},
        {"a second list after the first",
         "[" + move_record + "] [" + move_record + "," + move_record + "]", false},
        {"unclosed after records", "[" + move_record + "," + move_record, false},
        {"record ends inside strings and nested lists",
         R"([{"type": "key_press", "time": 0, "key": "},"},
             {"type": "key_press", "time": 0, "key": "\"}, {\\"},
             {"type": "move", "time": 0, "x": 1, "y": 2, "extra": [{"a": 1}, {"b": [2, 3]}]},
             {"type": "move", "time": 0, "x": 3, "y": 4, "extra": "[{,}]"}])",
         true},
        {"nesting as deep as a full parse takes", std::string(1024, '[') + std::string(1024, ']'),
         true},
        {"nesting deeper than that", std::string(1025, '[') + std::string(1025, ']'), false},
        {"deep nesting inside a record",
         "[" + move_record + R"(, {"extra": )" + std::string(1023, '[') + std::string(1023, ']') +
             "}]",
         false},
        {"top-level object with records inside",
         R"({"a": {"type": "move"}, "b": [{"c": 1}, {"d": 2}], "e": "},"})", true},
        // Texts too long for a record to use are checked where they lie, not unescaped: every
        // fault in one still makes the file unreadable.
        {"every kind of escape in long texts",
         long_texts(R"(\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\uDBFF\uDFFF\u0000)"), true},
        {"an unknown escape in a long text", long_texts(R"(\q)"), false},
        {"a short \\u escape in a long text", long_texts(R"(\u12)"), false},
        {"a \\u escape that isn't hex in a long text", long_texts(R"(\u12G4)"), false},
        {"a lone high surrogate in a long text", long_texts(R"(\ud800a)"), false},
        {"two high surrogates in a long text", long_texts(R"(\ud800\ud800)"), false},
        {"a lone low surrogate in a long text", long_texts(R"(\udc00)"), false},
        {"a control character in a long text", long_texts("\x01"), false},
        {"invalid UTF-8 in a long text", long_texts("\xFF"), false},
        {"an unknown escape in a long member name",
         R"([{")" + std::string(100, 'n') + R"(\q": 1}])", false},
        {"an unknown escape in a long nested member name",
         R"([{"extra": {")" + std::string(100, 'n') + R"(\q": 1}}])", false},
    };
    // Each case is written to the same file name, overwriting the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = write(c.bytes);
        // A readable file must describe the same from disk as from memory, at the default and at
        // every tiny size.
        if (c.readable) {
            const lines expected = parse_everywhere(c.bytes);
            EXPECT_EQ(describe(read_macro(path)), expected);
        } else {
            // An unreadable text must throw from the file, from memory and at each tiny size, so
            // no placement of cuts hides a fault that falls across a piece boundary.
            EXPECT_THROW(read_macro(path), unreadable_macro_file);
            EXPECT_THROW(parse_macro(c.bytes), unreadable_macro_file);
            for (const read_sizes sizes : tiny_sizes)
                EXPECT_THROW(parse_macro(c.bytes, sizes), unreadable_macro_file)
                    << sizes_name(sizes);
        }
    }
}

// Nothing was written in this test, so macro.json does not exist; the folder itself is a path that
// exists but is no file. Both must throw the reader's own exception.
TEST_F(macro_file, missing_file_and_directory_are_unreadable) {
    EXPECT_THROW(read_macro(dir_ / "macro.json"), unreadable_macro_file);
    EXPECT_THROW(read_macro(dir_.path()), unreadable_macro_file);
}

// Tries to read `path` on a thread of its own; a read that hasn't returned after 10 seconds
// counts as blocked, and `unblock` is then called to let it end.
std::string read_in_time(const fs::path& path, const std::function<void()>& unblock) {
    // The lambda maps unreadable_macro_file to a string. Any other exception is rethrown by get()
    // and fails the test.
    auto result = std::async(std::launch::async, [path]() -> std::string {
        try {
            read_macro(path);
            return "readable";
        } catch (const unreadable_macro_file&) {
            return "unreadable";
        }
    });
    // After 10 seconds the read counts as blocked: unblock lets it end, and get() then waits for
    // it. The "blocked: " prefix makes the comparison fail while still showing the final outcome.
    if (result.wait_for(10s) != std::future_status::ready) {
        unblock();
        return "blocked: " + result.get();
    }
    return result.get();
}

#ifndef _WIN32
// Each special file must be refused at once, never waited on. A reader that blocks is freed by the
// unblock step and reported as blocked.
TEST_F(macro_file, a_fifo_a_socket_or_a_device_is_unreadable_at_once) {
    const fs::path fifo = dir_ / "fifo.json";
    // The FIFO has no writer, so a reader that opened it blocking would wait in open().
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const fs::path socket_path = dir_ / "socket.json";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has a fixed size. The assert leaves at least one byte of the zeroed address after
    // the copied path, so it ends with a zero byte.
    ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
    std::copy(socket_path.native().begin(), socket_path.native().end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    const fs::path zero = dir_ / "zero.json";
    // Symlinks with a .json name lead to devices and to the FIFO, so the reader is tested on what
    // the link leads to.
    fs::create_symlink("/dev/zero", zero);
    const fs::path null = dir_ / "null.json";
    fs::create_symlink("/dev/null", null);
    const fs::path fifo_link = dir_ / "fifo-link.json";
    fs::create_symlink(fifo, fifo_link);

    // The unblock step opens the FIFO whatever path is under test; for paths that do not block it
    // finds no reader and does nothing.
    for (const fs::path& path : {fifo, fifo_link, socket_path, zero, null}) {
        SCOPED_TRACE(path.filename().string());
        // A reader stuck in open() on the FIFO is let go by a writer that opens and leaves.
        EXPECT_EQ(read_in_time(path,
                               [&] {
                                   // Under POSIX a non-blocking open for writing fails when no
                                   // reader has the FIFO open, so the open succeeds only when a
                                   // reader is stuck. Closing it at once gives that reader
                                   // end-of-file.
                                   const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                                   if (fd >= 0)
                                       ::close(fd);
                               }),
                  "unreadable");
    }
    ::close(listener);
}
#else
// The pipe name carries the process id, so test processes running at once use different pipes.
TEST(macro_reader, a_named_pipe_or_a_device_is_unreadable_at_once) {
    const std::wstring name =
        L"\\\\.\\pipe\\keyloom-reader-test-" + std::to_wstring(::GetCurrentProcessId());
    // A single-instance byte pipe in waiting mode: a client that reads from it waits until the
    // server writes or hangs up.
    const HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                             PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // A read that waits for the pipe's server to write is let go when the server hangs up.
    const auto hang_up = [&] { ::DisconnectNamedPipe(server); };
    // Besides the pipe, NUL and \\.\NUL both name the null device, each in its own path form.
    for (const fs::path& path : {fs::path(name), fs::path(L"NUL"), fs::path(L"\\\\.\\NUL")}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(read_in_time(path, hang_up), "unreadable");
    }
    ::CloseHandle(server);
}
#endif

// The same click, written three ways (LF, CRLF, and members reordered with extras added), must
// describe the same.
TEST_F(macro_file, line_breaks_member_order_and_extra_members_read_the_same) {
    const std::string lf = "[\n  {\n    \"type\": \"click\",\n    \"time\": 1.5,\n    \"x\": 3,\n"
                           "    \"y\": 4,\n    \"button\": \"Button.left\",\n"
                           "    \"pressed\": true\n  }\n]";
    std::string crlf;
    // Each LF becomes CR LF, so "\n  {" turns into "\r\n  {".
    for (const char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The extra member holds an object with its own "x": 9. The expected x of 3 shows that a
    // nested member never takes the place of the record's own.
    const std::string reordered = R"([{"pressed": true, "extra": [1, {"x": 9}], "y": 4,
        "button": "Button.left", "x": 3, "time": 1.5, "type": "click"}])";

    const lines expected = describe(read_macro(write(lf)));
    // Time 1.5 prints as a double, x 3 and y 4 as integers, and pressed true as down.
    EXPECT_EQ(expected, lines{"click 1.5 3 4 Button.left down"});
    EXPECT_EQ(describe(read_macro(write(crlf))), expected);
    EXPECT_EQ(describe(read_macro(write(reordered))), expected);
}

TEST_F(macro_file, what_the_writer_saves_reads_back_across_many_pieces) {
    // Long enough for several pieces and blocks at the default sizes.
    std::vector<event_record> events(20'000);
    const key keys[] = {key::character(U'a'), key::character(U'\uD55C'),
                        key::character(U'\U0001F600'), key::named(named_key::f12),
                        key::code(65105)};
    lines expected;
    for (std::size_t i = 0; i < events.size(); ++i) {
        event_record& e = events[i];
        e.time = static_cast<double>(i) * 0.001;
        const std::string time = fakes::number_text(number{e.time});
        e.x = std::int64_t(i % 1920);
        // y is a double unless i is a multiple of 3: i = 3 gives the integer -7, i = 4 the double
        // 2. This mixes both number kinds in the file.
        e.y = i % 3 ? number{0.5 * static_cast<double>(i)} : number{std::int64_t(-7)};
        e.dx = std::int64_t{0};
        e.dy = 1.5;
        e.pressed = i % 2;
        // Clicks fall at i % 5 == 1, and x1 is chosen only when i % 4 == 0, as at i = 16. Exactly
        // two button texts appear, as checked at the end.
        e.button = {i % 4 ? button_kind::left : button_kind::x1, 0};
        // The key changes every five events, so one key press and its release share a key, and all
        // five keys appear within 25 events.
        e.k = keys[(i / 5) % std::size(keys)];
        const std::string xy = fakes::number_text(e.x) + " " + fakes::number_text(e.y);
        switch (i % 5) {
        case 0:
            e.type = event_type::move;
            expected.push_back("move " + time + " " + xy);
            break;
        case 1:
            e.type = event_type::click;
            expected.push_back("click " + time + " " + xy + " " + button_text(e.button) +
                               (e.pressed ? " down" : " up"));
            break;
        case 2:
            e.type = event_type::scroll;
            // The scroll line shows dx and dy, fixed at 0 and 1.5 for every scroll, in place of x
            // and y.
            expected.push_back("scroll " + time + " 0 1.5");
            break;
        default:
            e.type = i % 5 == 3 ? event_type::key_press : event_type::key_release;
            expected.push_back((i % 5 == 3 ? "key_press " : "key_release ") + time + " " +
                               key_text(e.k));
            break;
        }
    }
    const fs::path path = dir_ / "macro.json";
    write_macro_file(path, events);
    // More than four pieces at the default sizes, so the read crosses several piece boundaries,
    // and maybe block boundaries too.
    ASSERT_GT(fs::file_size(path), 4 * read_sizes{}.piece);
    const macro_data data = read_macro(path);
    EXPECT_EQ(describe(data), expected);
    // Each distinct text once.
    EXPECT_EQ(data.keys.size(), std::size(keys));
    EXPECT_EQ(data.buttons.size(), 2u);
}

TEST(macro_reader, the_last_of_duplicate_members_counts) {
    // Record one ends with time 3 (after 1 and 2.5) and x 7 (after "first"). Record two's type is
    // key_release with key "b". Record three's last y is a text, so it is unplayable.
    EXPECT_EQ(
        parse_everywhere(
            R"([{"time": 1, "x": "first", "time": 2.5, "x": 7, "type": "move", "time": 3, "y": 1},
                {"type": "key_press", "key": 5, "time": 4, "key": "b", "type": "key_release"},
                {"type": "move", "time": 5, "x": 1, "y": 1, "y": "text"}])"),
        (lines{"move 3.0 7 1", "key_release 4.0 b", "unplayable"}));
    // Names are case-sensitive.
    EXPECT_EQ(parse_everywhere(R"([{"type": "move", "Time": 0, "x": 1, "y": 1}])"),
              lines{"unplayable"});
}

// Each value is put in both coordinates of a move, a click and a scroll, and then in the time of
// an ignored record.
TEST(macro_reader, numbers_are_used_as_they_come) {
    const struct {
        const char* json;
        // 18446744073709551615 does not fit an int64, so it arrives as a double, while INT64_MIN
        // and INT64_MAX stay integers.
        std::optional<number> expected; // none: the record is unplayable
    } cases[] = {
        {"640", number{std::int64_t{640}}},
        {"-1", number{std::int64_t{-1}}},
        {"9223372036854775807", number{std::int64_t{9223372036854775807}}},
        {"-9223372036854775808", number{std::int64_t{-9223372036854775807 - 1}}},
        {"18446744073709551615", number{18446744073709551615.0}},
        {"2.0", number{2.0}},
        {"0.5", number{0.5}},
        {"-0.0", number{-0.0}},
        {"1e-05", number{1e-05}},
        {"1E2", number{100.0}},
        {"0.555555555555554555555555555555555550", number{0.55555555555555458}},
        {"-123456789012345678901234567890.5e-10", number{-12345678901234567890.12345}},
        {"\"5\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[5]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        for (const char* type : {"move", "click", "scroll"}) {
            SCOPED_TRACE(type);
            const bool scroll = std::string(type) == "scroll";
            // button and pressed are always present, so the click record is complete; the move and
            // scroll records carry them as extra members.
            const std::string text = std::string(R"([{"type": ")") + type +
                                     R"(", "time": 1, "button": "Button.left", "pressed": 1, ")" +
                                     (scroll ? "dx" : "x") + "\": " + c.json + ", \"" +
                                     (scroll ? "dy" : "y") + "\": " + c.json + "}]";
            const macro_data data = parse_macro(text);
            ASSERT_EQ(data.records.size(), 1u);
            const macro_record& r = data.records[0];
            if (!c.expected) {
                EXPECT_EQ(r.kind, record_kind::unplayable);
                continue;
            }
            EXPECT_EQ(record_x(r), *c.expected);
            EXPECT_EQ(record_y(r), *c.expected);
            // == treats -0.0 and 0.0 as equal, so the sign bit is compared on its own to check
            // that -0.0 keeps its sign.
            EXPECT_EQ(std::signbit(to_double(record_x(r))), std::signbit(to_double(*c.expected)));
        }
        // The time is a number of either kind, used as a double.
        const macro_data timed =
            parse_macro(std::string(R"([{"type": "hover", "time": )") + c.json + "}]");
        if (c.expected)
            EXPECT_EQ(timed.records.at(0).time, to_double(*c.expected));
        else
            EXPECT_EQ(timed.records.at(0).kind, record_kind::unplayable);
    }
}

// Every JSON value counts as true except false, zero of either number kind (including -0.0 and
// 0e5), null, "", [] and {}. So "0", "false", [0] and {"a": 0} all press.
TEST(macro_reader, pressed_is_false_only_for_empty_and_zero_values) {
    const struct {
        const char* json;
        bool truthy;
    } cases[] = {
        {"false", false},    {"0", false},         {"0.0", false},
        {"-0.0", false},     {"0e5", false},       {"null", false},
        {"\"\"", false},     {"[]", false},        {"{}", false},
        {"true", true},      {"1", true},          {"-1", true},
        {"0.5", true},       {"1e-300", true},     {"\"0\"", true},
        {"\"false\"", true}, {"\" \"", true},      {"[0]", true},
        {"[false]", true},   {"{\"a\": 0}", true}, {"18446744073709551615", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // "b" names no known button, yet the record is still a click, so pressed is read whatever
        // the button text.
        const macro_data data = parse_macro(
            std::string(
                R"([{"type": "click", "time": 0, "x": 1, "y": 2, "button": "b", "pressed": )") +
            c.json + "}]");
        ASSERT_EQ(data.records.at(0).kind, record_kind::click);
        EXPECT_EQ(record_pressed(data.records[0]), c.truthy);
    }
}

TEST(macro_reader, key_and_button_texts_are_decoded_once_per_distinct_text) {
    std::string text = "[";
    // Nine records per round for 1000 rounds, plus the closing move, make 9001 records.
    for (int i = 0; i < 1000; ++i)
        text += R"({"type": "key_press", "time": 0, "key": "'\u00f6'"},
                   {"type": "key_release", "time": 0, "key": "\ud55c"},
                   {"type": "key_press", "time": 0, "key": "Key.f12"},
                   {"type": "key_press", "time": 0, "key": "Key.no_such_key"},
                   {"type": "key_press", "time": 0, "key": 5},
                   {"type": "key_press", "time": 0},
                   {"type": "click", "time": 0, "x": 0, "y": 0, "button": "Button.left", "pressed": 1},
                   {"type": "click", "time": 0, "x": 0, "y": 0, "button": "Button.middle", "pressed": 1},
                   {"type": "click", "time": 0, "x": 0, "y": 0, "button": "", "pressed": 1},)";
    text += move_record + "]";
    // Also in parts, each with tables of its own, put together in the end.
    const read_sizes in_parts{std::size_t{1} << 20, std::size_t{1} << 12, 4, 1};
    for (const read_sizes sizes : {read_sizes{}, in_parts}) {
        SCOPED_TRACE(sizes_name(sizes));
        macro_data data = parse_macro(text, sizes);
        ASSERT_EQ(data.records.size(), 9001u);

        // One entry per distinct text, and one for the key records without a key text.
        ASSERT_EQ(data.keys.size(), 5u);
        const auto key_of = [&](std::size_t record) {
            return data.keys.at(data.records[record].text);
        };
        EXPECT_EQ(key_of(0).text, "'\xC3\xB6'");
        EXPECT_EQ(key_of(0).k, key::character(U'\u00F6'));
        EXPECT_EQ(key_of(1).text, "\xED\x95\x9C");
        EXPECT_EQ(key_of(1).k, key::character(U'\uD55C'));
        EXPECT_EQ(key_of(2).k, key::named(named_key::f12));
        EXPECT_EQ(key_of(3).text, "Key.no_such_key");
        EXPECT_EQ(key_of(3).k, std::nullopt);
        EXPECT_EQ(key_of(4).k, std::nullopt);
        // A non-text key and an absent key share one entry, which decodes to no key.
        EXPECT_EQ(data.records[4].text, data.records[5].text);

        // The three distinct button texts are Button.left, Button.middle and the empty text. Each
        // entry must equal what choose_button picks for its text.
        ASSERT_EQ(data.buttons.size(), 3u);
        for (const button_entry& b : data.buttons)
            EXPECT_EQ(b.button, choose_button(b.text)) << b.text;
        // Every later round points at the same entries as the first, so each distinct text was
        // decoded once.
        for (std::size_t i = 9; i < 9000; ++i)
            ASSERT_EQ(data.records[i].text, data.records[i % 9].text) << i;

        // The tables move with the records.
        const macro_data moved = std::move(data);
        EXPECT_EQ(moved.keys.at(moved.records[0].text).text, "'\xC3\xB6'");
    }
}

// A key or button text counts by its length as written: past max_key_text_bytes it names no key,
// and the record is skipped, or no button, and the right one is pressed; escapes that would make
// it short once unescaped don't change that.
TEST(macro_reader, texts_longer_than_any_key_or_button_are_not_decoded) {
    const auto escaped_apostrophes = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i)
            text += R"(\u0027)";
        return text;
    };
    struct key_case {
        const char* name;
        std::string written;
        std::optional<std::string> decoded; // none: skipped
    };
    const key_case keys[] = {
        {"64 bytes", std::string(63, '\'') + "a", std::string(63, '\'') + "a"},
        {"65 bytes", std::string(64, '\'') + "a", std::nullopt},
        {"61 bytes, 11 once unescaped", escaped_apostrophes(10) + "a", std::string(10, '\'') + "a"},
        {"67 bytes, 12 once unescaped", escaped_apostrophes(11) + "a", std::nullopt},
        {"a thousand bytes", std::string(1000, 'a'), std::nullopt},
    };
    for (const key_case& c : keys) {
        SCOPED_TRACE(c.name);
        // Guards the table itself: a case is decoded exactly when its written length is at most
        // max_key_text_bytes.
        ASSERT_EQ(c.written.size() <= max_key_text_bytes, c.decoded.has_value());
        const lines read = parse_everywhere(R"([{"type": "key_press", "time": 0, "key": ")" +
                                            c.written + R"("}])");
        // A skipped long key keeps no text, so it prints as skipped "" rather than with its
        // written bytes.
        EXPECT_EQ(read, lines{"key_press 0.0 " + (c.decoded ? *c.decoded : "skipped \"\"")});
    }

    struct button_case {
        const char* name;
        std::string written;
        mouse_button button;
    };
    // "Button.left" is 11 bytes, so 53 spaces make 64 and 54 make 65. The escaped form is 7 + 4 ×
    // 6 = 31 bytes before its spaces and 11 once unescaped.
    const button_case buttons[] = {
        {"64 bytes", "Button.left" + std::string(53, ' '), left_button},
        {"65 bytes", "Button.left" + std::string(54, ' '), right_button},
        {"64 bytes, 44 once unescaped", R"(Button.\u006c\u0065\u0066\u0074)" + std::string(33, ' '),
         left_button},
        {"65 bytes, 45 once unescaped", R"(Button.\u006c\u0065\u0066\u0074)" + std::string(34, ' '),
         right_button},
        {"a thousand bytes", "Button.middle" + std::string(1000, 'a'), right_button},
    };
    for (const button_case& c : buttons) {
        SCOPED_TRACE(c.name);
        // Only texts within max_key_text_bytes can choose left; a longer one gets the right
        // button, whatever it holds.
        ASSERT_EQ(c.written.size() <= max_key_text_bytes, c.button == left_button);
        const std::string text = R"([{"type": "click", "time": 0, "x": 1, "y": 2, "button": ")" +
                                 c.written + R"(", "pressed": true}])";
        // The result is not needed here; the call checks that every read size agrees on this text.
        parse_everywhere(text);
        const macro_data data = parse_macro(text);
        ASSERT_EQ(data.records.size(), 1u);
        EXPECT_EQ(data.records[0].kind, record_kind::click);
        EXPECT_EQ(data.buttons.at(data.records[0].text).button, c.button);
    }

    // A type text has a bound of its own: every letter of "key_release" escaped still is one.
    EXPECT_EQ(parse_everywhere(
                  R"([{"type": "\u006b\u0065\u0079\u005f\u0072\u0065\u006c\u0065\u0061\u0073\u0065",
                       "time": 1, "key": "a"},
                      {"type": ")" +
                  std::string(1000, 'a') + R"(", "time": 2, "key": "a"}])"),
              (lines{"key_release 1.0 a", "ignored 2.0"}));
}

// Each wrong record sits between two good moves. Reading stops at it: one unplayable line, and the
// move after it never appears.
TEST(macro_reader, a_wrong_shape_ends_the_records_there) {
    const std::string first = R"({"type": "move", "time": 0, "x": 1, "y": 1})";
    const std::pair<const char*, std::string> wrong[] = {
        {"element isn't an object", "5"},
        {"element is a list", "[]"},
        {"no time", R"({"type": "move", "x": 1, "y": 1})"},
        {"time isn't a number", R"({"type": "move", "time": "1", "x": 1, "y": 1})"},
        {"no type", R"({"time": 0})"},
        {"move without y", R"({"type": "move", "time": 0, "x": 1})"},
        {"move with a text x", R"({"type": "move", "time": 0, "x": "1", "y": 1})"},
        {"click without pressed",
         R"({"type": "click", "time": 0, "x": 1, "y": 1, "button": "Button.left"})"},
        {"click without button", R"({"type": "click", "time": 0, "x": 1, "y": 1, "pressed": 1})"},
        {"click with a button that isn't text",
         R"({"type": "click", "time": 0, "x": 1, "y": 1, "button": 1, "pressed": true})"},
        {"click with a text y",
         R"({"type": "click", "time": 0, "x": 1, "y": "1", "button": "b", "pressed": 1})"},
        {"scroll without dx", R"({"type": "scroll", "time": 0, "dy": 1})"},
        {"scroll with a null dy", R"({"type": "scroll", "time": 0, "dx": 1, "dy": null})"},
    };
    for (const auto& [name, record] : wrong) {
        SCOPED_TRACE(name);
        // Only the first move and an unplayable line come out; the move after the wrong record is
        // never reached.
        EXPECT_EQ(parse_everywhere("[" + first + ", " + record + ", " + first + "]"),
                  (lines{"move 0.0 1 1", "unplayable"}));
    }
    // A top-level value that is not a list (an object or a text) yields a single unplayable
    // record.
    EXPECT_EQ(parse_everywhere(R"({"type": "move", "time": 0, "x": 1, "y": 1})"),
              lines{"unplayable"});
    EXPECT_EQ(parse_everywhere("\"text\""), lines{"unplayable"});

    // Not wrong shapes: other types only wait, and a key record's key only skips the key.
    EXPECT_EQ(parse_everywhere(R"([{"type": "hover", "time": 1, "x": "a"},
                                   {"type": 7, "time": 2},
                                   {"type": null, "time": 2.5},
                                   {"type": "key_press", "time": 3, "key": null},
                                   {"type": "key_release", "time": 4}])"),
              (lines{"ignored 1.0", "ignored 2.0", "ignored 2.5", "key_press 3.0 skipped \"\"",
                     "key_release 4.0 skipped \"\""}));
}

} // namespace
} // namespace keyloom
