// SPDX-License-Identifier: MIT
// Input: "<repeat text>\n<speed text>\n<macro file text>"; without two line breaks the whole
// input is the file text, played once at speed 1.

#include "input/button.hpp"
#include "input/key_text.hpp"
#include "input/text_limit.hpp"
#include "macro/macro_reader.hpp"

#include "playback/field_parsing.hpp"
#include "playback/playback.hpp"
#include "tests/fakes/fake_synthesizer.hpp"
#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using namespace keyloom;

// Aborting makes the fuzzer report the input that caused the failure, and the message says which
// rule broke.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// The reading rules over a whole-document parse, as an independent account of what the reader,
// which parses piece by piece, must make of the same text.
std::optional<number> reference_number(simdjson::dom::element value) {
    switch (value.type()) {
    case simdjson::dom::element_type::INT64:
        return number{std::int64_t{value.get_int64().value_unsafe()}};
    case simdjson::dom::element_type::UINT64:
        // An unsigned value too large for int64 becomes a double, so it can lose precision.
        return number{static_cast<double>(value.get_uint64().value_unsafe())};
    case simdjson::dom::element_type::DOUBLE:
        return number{value.get_double().value_unsafe()};
    default:
        return std::nullopt;
    }
}

// A null counts as false, as does zero, an empty string, an empty array or an empty object. Every
// other value counts as true.
bool reference_truthy(simdjson::dom::element value) {
    switch (value.type()) {
    case simdjson::dom::element_type::BOOL:
        return value.get_bool().value_unsafe();
    case simdjson::dom::element_type::NULL_VALUE:
        return false;
    case simdjson::dom::element_type::INT64:
        return value.get_int64().value_unsafe() != 0;
    case simdjson::dom::element_type::UINT64:
        return value.get_uint64().value_unsafe() != 0;
    case simdjson::dom::element_type::DOUBLE:
        return value.get_double().value_unsafe() != 0.0;
    case simdjson::dom::element_type::STRING:
        return !value.get_string().value_unsafe().empty();
    case simdjson::dom::element_type::ARRAY:
        return value.get_array().value_unsafe().size() != 0;
    case simdjson::dom::element_type::OBJECT:
        return value.get_object().value_unsafe().size() != 0;
    }
    // This is reached only for element types outside the listed cases.
    return true;
}

std::string number_line(const std::optional<number>& n) {
    // A missing number is written as "?".
    return n ? fakes::number_text(*n) : "?";
}

// Each record's last "key" and "button" string, by the length it is written with between its
// quotes: that length, not the unescaped one the whole-document parse gives, decides whether a
// text is short enough to name a key or a button.
using written_lengths = std::map<std::string, std::size_t, std::less<>>;
std::vector<written_lengths> written_text_lengths(std::string_view text) {
    // The text is iterated piece by piece so that each string's raw token, still escaped, can be
    // read.
    simdjson::ondemand::parser parser;
    const simdjson::padded_string padded(text);
    std::vector<written_lengths> out;
    simdjson::ondemand::document doc;
    simdjson::ondemand::array list;
    if (parser.iterate(padded).get(doc) != simdjson::SUCCESS ||
        doc.get_array().get(list) != simdjson::SUCCESS)
        return out;
    for (auto element : list) {
        simdjson::ondemand::object record;
        if (element.get_object().get(record) != simdjson::SUCCESS)
            break;
        written_lengths& lengths = out.emplace_back();
        for (auto field : record) {
            std::string_view name;
            std::string_view raw;
            if (field.unescaped_key().get(name) != simdjson::SUCCESS ||
                field.value().raw_json_token().get(raw) != simdjson::SUCCESS)
                return out;
            if (name != "key" && name != "button")
                continue;
            if (raw.starts_with('"'))
                lengths[std::string(name)] = raw.rfind('"') - 1;
            else
                lengths.erase(std::string(name));
        }
    }
    return out;
}

bool written_too_long(const std::vector<written_lengths>& lengths, std::size_t record,
                      std::string_view name) {
    // A record past the ones the scan reached counts as not too long.
    if (record >= lengths.size())
        return false;
    const auto found = lengths[record].find(name);
    return found != lengths[record].end() && found->second > max_key_text_bytes;
}

// One line per record; the reading stops at the first unplayable one, as the replay does.
std::optional<std::vector<std::string>> reference_read(std::string_view text) {
    // Text starting with a UTF-8 byte order mark counts as unreadable.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(simdjson::padded_string(text)).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    std::vector<std::string> out;
    simdjson::dom::array list;
    // JSON whose root is not an array can still be read, but it plays nothing: its one line is
    // "unplayable".
    if (root.get_array().get(list) != simdjson::SUCCESS)
        return std::vector<std::string>{"unplayable"};
    const std::vector<written_lengths> lengths = written_text_lengths(text);
    std::size_t index = 0;
    for (const auto element : list) {
        const std::size_t record_index = index++;
        simdjson::dom::object record;
        if (element.get_object().get(record) != simdjson::SUCCESS) {
            out.push_back("unplayable");
            break;
        }
        std::map<std::string_view, simdjson::dom::element> last;
        // With duplicate field names, the last one wins.
        for (const auto field : record)
            last[field.key] = field.value;
        const auto member = [&](const char* name) -> std::optional<simdjson::dom::element> {
            const auto found = last.find(name);
            return found == last.end() ? std::nullopt : std::optional(found->second);
        };
        const auto num = [&](const char* name) {
            const auto m = member(name);
            return m ? reference_number(*m) : std::nullopt;
        };
        const auto str = [&](const char* name) -> std::optional<std::string> {
            const auto m = member(name);
            std::string_view s;
            if (!m || m->get_string().get(s) != simdjson::SUCCESS)
                return std::nullopt;
            return std::string(s);
        };
        const auto time = num("time");
        // Every record needs a numeric time and some type. Otherwise reading stops here.
        if (!time || !member("type")) {
            out.push_back("unplayable");
            break;
        }
        const std::string t = fakes::number_text(to_double(*time));
        const auto type = str("type");
        // An optional string compares equal to "move" only when it holds that text, so a type that
        // is missing or not a string falls through to "ignored".
        if (type == "move" && num("x") && num("y")) {
            out.push_back("move " + t + " " + number_line(num("x")) + " " + number_line(num("y")));
        } else if (type == "click" && num("x") && num("y") && str("button") && member("pressed")) {
            // A button name written too long is played as the right button rather than being
            // passed to choose_button.
            const mouse_button b = written_too_long(lengths, record_index, "button")
                                       ? right_button
                                       : choose_button(*str("button"));
            out.push_back("click " + t + " " + number_line(num("x")) + " " + number_line(num("y")) +
                          " " + button_text(b) +
                          (reference_truthy(*member("pressed")) ? " down" : " up"));
        } else if (type == "scroll" && num("dx") && num("dy")) {
            out.push_back("scroll " + t + " " + number_line(num("dx")) + " " +
                          number_line(num("dy")));
        } else if (type == "move" || type == "click" || type == "scroll") {
            out.push_back("unplayable");
            break;
        } else if (type == "key_press" || type == "key_release") {
            // Key records are never unplayable. A missing key, a non-string key, a key written too
            // long, or text parse_key rejects each make the record "skipped".
            const auto k = str("key");
            std::string line = *type + " " + t + " ";
            try {
                line += k && !written_too_long(lengths, record_index, "key")
                            ? key_text(parse_key(*k))
                            : "skipped";
            } catch (const bad_key_text&) {
                line += "skipped";
            }
            out.push_back(line);
        } else {
            // Any other type is kept as ignored, so its time still counts.
            out.push_back("ignored " + t);
        }
    }
    return out;
}

// The macro the reader built is written in reference_read's line format, so the two can be
// compared line by line.
std::vector<std::string> describe(const macro_data& data) {
    std::vector<std::string> out;
    for (const macro_record& r : data.records) {
        const std::string t = fakes::number_text(r.time);
        const std::string xy =
            fakes::number_text(record_x(r)) + " " + fakes::number_text(record_y(r));
        switch (r.kind) {
        case record_kind::move:
            out.push_back("move " + t + " " + xy);
            break;
        case record_kind::click:
            out.push_back("click " + t + " " + xy + " " +
                          button_text(data.buttons.at(r.text).button) +
                          (record_pressed(r) ? " down" : " up"));
            break;
        case record_kind::scroll:
            // For scrolls, record_x and record_y hold the amounts dx and dy.
            out.push_back("scroll " + t + " " + xy);
            break;
        case record_kind::key_press:
        case record_kind::key_release: {
            const auto& k = data.keys.at(r.text).k;
            out.push_back(
                std::string(r.kind == record_kind::key_press ? "key_press " : "key_release ") + t +
                " " + (k ? key_text(*k) : "skipped"));
            break;
        }
        case record_kind::ignored:
            out.push_back("ignored " + t);
            break;
        case record_kind::unplayable:
            out.push_back("unplayable");
            break;
        }
    }
    return out;
}

// Whatever the sizes of the reads, pieces and parts, the reader accepts exactly the texts a
// whole-document parse accepts, and makes the same records of them.
void exercise_reader(std::string_view text, std::size_t seed) {
    const auto expected = reference_read(text);
    // The read sizes are the default, one-byte pieces, and two sets derived from the seed, which
    // is the input's size. For example, a size of 17 gives {3, 5} and {3, 4, 4, 7}.
    const read_sizes sizes[] = {{},
                                {1, 1},
                                {1 + seed % 5, 1 + seed % 13},
                                {1 + seed % 3, 1 + seed % 7, 2 + seed % 3, 1 + seed % 11}};
    for (const read_sizes size : sizes) {
        std::optional<std::vector<std::string>> got;
        try {
            got = describe(parse_macro(text, size));
        } catch (const unreadable_macro_file&) {
        }
        check(got.has_value() == expected.has_value(), "readable exactly when it is JSON");
        if (got)
            check(*got == *expected, "the records of a whole-document parse");
    }
}

// Only survival matters here: a rejection through bad_key_text is an accepted outcome.
void exercise_parse_key(std::string_view text) {
    try {
        (void)parse_key(text);
    } catch (const bad_key_text&) {
    }
}

// After a worker ends, nothing it pressed may still be down.
void check_nothing_held(const std::vector<std::string>& lines) {
    // Key lines are keyed with a "key " prefix, so a key and a mouse button with the same text
    // stay apart. For example, "key_press 'a'" sets "key 'a'", while "press left" sets "left".
    std::map<std::string, bool> down;
    for (const auto& line : lines) {
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string what = line.substr(space + 1);
        if (verb == "key_press" || verb == "press")
            down[verb[0] == 'k' ? "key " + what : what] = true;
        else if (verb == "key_release" || verb == "release")
            down[verb[0] == 'k' ? "key " + what : what] = false;
    }
    for (const auto& [what, is_down] : down)
        check(!is_down, "every pressed key and button is released at the end");
}

// The worker reads a real file; in memory where the system has such a folder.
std::string make_macro_path() {
    // The process id in the name keeps fuzzing processes that run side by side from sharing one
    // file.
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
           "/keyloom-playback-fuzz-" + std::to_string(::getpid()) + ".json";
}

const std::string& macro_path() {
    // The path is built once. Removal of the file is registered with atexit at that moment, so the
    // file is deleted when the process ends.
    static const std::string path = [] {
        std::atexit([] { std::remove(make_macro_path().c_str()); });
        return make_macro_path();
    }();
    return path;
}

void exercise_worker(const std::string& repeat_text, const std::string& speed_text,
                     std::string_view file_text, std::size_t stop_after) {
    // Each input rewrites the file from scratch, so no bytes from an earlier input remain.
    std::ofstream(macro_path(), std::ios::binary | std::ios::trunc)
        .write(file_text.data(), static_cast<std::streamsize>(file_text.size()));

    // Bounds the work: more than a few repetitions only repeat what the first ones did.
    std::string repeat = repeat_text;
    // Only a count above three is replaced. Any other text, including text parse_repeat rejects,
    // reaches playback unchanged.
    if (const auto count = parse_repeat(repeat_text); count && *count > 3)
        repeat = "3";
    (void)parse_speed(speed_text);

    fakes::call_log log;
    fakes::fake_mouse mouse(log);
    // Refusing 'z' and 'ö' lets inputs reach the path where the keyboard throws key_refused.
    fakes::fake_keyboard keyboard(log, {U'z', U'\u00F6'});
    replays running;
    std::atomic<std::uint32_t>& stop = running.stop_playback;
    double now = 0;
    std::size_t sleeps = 0;
    std::vector<std::string> statuses;
    running.set_status = [&](status s) {
        statuses.push_back(s == status::playing ? "playing" : s == status::idle ? "idle" : "other");
    };
    const playback_context context{
        mouse,
        keyboard,
        running,
        [&](error) { statuses.push_back("error"); },
        [&] { return now; },
        [&](double deadline, std::uint32_t seen) {
            check(deadline > now && std::isfinite(deadline), "only positive finite waits sleep");
            if (++sleeps == stop_after)
                stop.fetch_add(1);
            now = deadline;
            return stop.load() == seen;
        },
        macro_path(),
    };
    playback(context, repeat, speed_text, 0);

    // Three outcomes are allowed: nothing reported, a single error, or playing followed by idle.
    check(statuses.empty() || statuses == std::vector<std::string>{"error"} ||
              statuses == std::vector<std::string>{"playing", "idle"},
          "statuses");
    check_nothing_held(log.snapshot());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // For example, "2\n1.5\n[...]" gives repeat "2", speed "1.5" and the file "[...]". With a
    // single line break, the whole input is the file.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string repeat = "1";
    std::string speed = "1";
    std::string_view file = input;
    const auto first = input.find('\n');
    const auto second = first == std::string_view::npos ? first : input.find('\n', first + 1);
    if (second != std::string_view::npos) {
        repeat = std::string(input.substr(0, first));
        speed = std::string(input.substr(first + 1, second - first - 1));
        file = input.substr(second + 1);
    }
    // The input's size seeds the read sizes, and size % 7 picks which sleep stops the worker.
    exercise_reader(file, size);
    exercise_parse_key(repeat);
    // The file text also goes to parse_key, which widens the texts that parser sees.
    exercise_parse_key(file);
    exercise_worker(repeat, speed, file, size % 7);
    return 0;
}
