// Input: "<repeat text>\n<speed text>\n<macro file text>"; without two line breaks the whole
// input is the file text, played once at speed 1.

#include "app/texts.hpp"
#include "macro/key_text.hpp"
#include "macro/macro_reader.hpp"
#include "playback/field_parsing.hpp"
#include "playback/playback.hpp"
#include "tests/fakes/fake_synthesizer.hpp"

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

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

void exercise_reader(std::string_view text) {
    try {
        const macro_document doc = parse_macro_text(text);
        simdjson::dom::array list;
        if (doc.root.get_array().get(list) != simdjson::SUCCESS)
            return;
        for (const auto element : list) {
            simdjson::dom::object record;
            if (element.get_object().get(record) != simdjson::SUCCESS)
                continue;
            for (const auto field : record) {
                const auto last = find_member(record, field.key);
                check(last.has_value(), "a member that is there is found");
                (void)as_number(*last);
                (void)as_string(*last);
                (void)is_truthy(*last);
            }
        }
    } catch (const unreadable_macro_file&) {
    }
}

void exercise_parse_key(std::string_view text) {
    try {
        (void)parse_key(text);
    } catch (const bad_key_text&) {
    }
}

// After a worker ends, nothing it pressed may still be down.
void check_nothing_held(const std::vector<std::string>& lines) {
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
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
           "/keyloom-playback-fuzz-" + std::to_string(::getpid()) + ".json";
}

const std::string& macro_path() {
    static const std::string path = [] {
        std::atexit([] { std::remove(make_macro_path().c_str()); });
        return make_macro_path();
    }();
    return path;
}

void exercise_worker(const std::string& repeat_text, const std::string& speed_text,
                     std::string_view file_text, std::size_t stop_after) {
    std::ofstream(macro_path(), std::ios::binary | std::ios::trunc)
        .write(file_text.data(), static_cast<std::streamsize>(file_text.size()));

    // Bounds the work: more than a few repetitions only repeat what the first ones did.
    std::string repeat = repeat_text;
    if (const auto count = parse_repeat(repeat_text); count && *count > 3)
        repeat = "3";
    (void)parse_speed(speed_text);

    fakes::call_log log;
    fakes::fake_mouse mouse(log);
    fakes::fake_keyboard keyboard(log, {U'z', U'\u00F6'});
    std::atomic<std::uint32_t> stop{0};
    double now = 0;
    std::size_t sleeps = 0;
    std::vector<std::string> statuses;
    const playback_context context{
        mouse,
        keyboard,
        stop,
        [&](const std::string& text) { statuses.push_back(text); },
        [&](const std::string&, const std::string&) { statuses.push_back("error"); },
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

    check(statuses.empty() || statuses == std::vector<std::string>{"error"} ||
              statuses == std::vector<std::string>{texts::status_playing, texts::status_idle},
          "statuses");
    check_nothing_held(log.snapshot());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
    exercise_reader(file);
    exercise_parse_key(repeat);
    exercise_parse_key(file);
    exercise_worker(repeat, speed, file, size % 7);
    return 0;
}
