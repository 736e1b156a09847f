#include "playback/playback.hpp"

#include "app/texts.hpp"
#include "macro/button.hpp"
#include "macro/key_text.hpp"
#include "macro/macro_reader.hpp"
#include "playback/field_parsing.hpp"
#include "playback/held_inputs.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace keyloom {
namespace {

// A parsed file that isn't a list of usable records, or a wait that can't be timed. The worker
// ends at the record where it meets one.
struct unplayable_record : std::runtime_error {
    using std::runtime_error::runtime_error;
};

simdjson::dom::element member(simdjson::dom::object record, std::string_view name) {
    const auto found = find_member(record, name);
    if (!found)
        throw unplayable_record("missing member");
    return *found;
}

number number_member(simdjson::dom::object record, std::string_view name) {
    const auto value = as_number(member(record, name));
    if (!value)
        throw unplayable_record("not a number");
    return *value;
}

// Every failure here, short of the program closing, skips just this record.
void replay_key(worker_inputs& inputs, simdjson::dom::object record, bool pressed) {
    try {
        const auto found = find_member(record, "key");
        if (!found)
            return;
        const auto text = as_string(*found);
        if (!text)
            return;
        inject_key(inputs, parse_key(*text), pressed);
    } catch (const playback_closed&) {
        throw;
    } catch (...) {
    }
}

void replay_record(worker_inputs& inputs, simdjson::dom::object record) {
    const auto type = as_string(member(record, "type"));
    if (!type)
        return; // a type that isn't text names none of the five
    if (*type == "move") {
        const number x = number_member(record, "x");
        const number y = number_member(record, "y");
        inject_position(inputs, x, y);
    } else if (*type == "click") {
        const number x = number_member(record, "x");
        const number y = number_member(record, "y");
        const auto button_text = as_string(member(record, "button"));
        if (!button_text)
            throw unplayable_record("button isn't text");
        const bool pressed = is_truthy(member(record, "pressed"));
        inject_position(inputs, x, y);
        inject_button(inputs, choose_button(*button_text), pressed);
    } else if (*type == "scroll") {
        const number dx = number_member(record, "dx");
        const number dy = number_member(record, "dy");
        inject_scroll(inputs, dx, dy);
    } else if (*type == "key_press") {
        replay_key(inputs, record, true);
    } else if (*type == "key_release") {
        replay_key(inputs, record, false);
    }
}

// One replay's view of the stop generation.
struct stop_watch {
    const playback_context& context;
    std::uint32_t seen;
    bool stopped() const { return context.stop_playback.load(std::memory_order_acquire) != seen; }
};

void replay(const playback_context& context, const stop_watch& stops, worker_inputs& inputs,
            simdjson::dom::element data, std::int64_t repeat, double speed) {
    // Each wait is measured from the moment the previous record's injection began, so the
    // time spent injecting doesn't stretch the gaps. A wait that ends late moves this moment
    // with it: lateness is never made up by a burst.
    double previous_start = context.now();
    for (std::int64_t round = 0; round < repeat; ++round) {
        if (stops.stopped())
            return;
        simdjson::dom::array records;
        if (data.get_array().get(records) != simdjson::SUCCESS)
            throw unplayable_record("not a list");
        // Repetitions of nothing would only spin, however large the repeat count.
        if (records.size() == 0)
            return;
        double last_time = 0.0;
        for (const simdjson::dom::element element : records) {
            if (stops.stopped())
                return;
            simdjson::dom::object record;
            if (element.get_object().get(record) != simdjson::SUCCESS)
                throw unplayable_record("not a record");
            const double time = to_double(number_member(record, "time"));
            const double delay = (time - last_time) / speed;
            // A speed of zero, or a gap beyond the range of a double, can't be waited for.
            if (!std::isfinite(delay))
                throw unplayable_record("untimeable wait");
            if (delay > 0 && !context.wait_until(previous_start + delay, stops.seen))
                return;
            previous_start = context.now();
            last_time = time;
            replay_record(inputs, record);
        }
    }
}

void run(const playback_context& context, const std::string& repeat_text,
         const std::string& speed_text, const stop_watch& stops) {
    macro_document data;
    try {
        data = read_macro_file(context.macro_path);
    } catch (const unreadable_macro_file&) {
        context.show_error(texts::error_title, texts::error_no_macro);
        return;
    }
    const auto repeat = parse_repeat(repeat_text);
    const auto speed = parse_speed(speed_text);
    if (!repeat || !speed)
        return;

    // The status line follows the replays as a whole: playing from the first that starts,
    // idle once the last has ended.
    const auto inputs =
        register_worker_inputs(context.mouse_controller, context.keyboard_controller,
                               [&] { context.set_status(texts::status_playing); });
    try {
        replay(context, stops, *inputs, data.root, *repeat, *speed);
    } catch (...) {
        // Ends the replay at this record; what it left held is let go below.
    }
    finish_worker_inputs(inputs, [&] { context.set_status(texts::status_idle); });
}

} // namespace

void playback(const playback_context& context, const std::string& repeat_text,
              const std::string& speed_text, std::uint32_t stops_seen) {
    try {
        run(context, repeat_text, speed_text, stop_watch{context, stops_seen});
    } catch (...) {
        // A worker's failure never ends the program.
    }
}

void start_playback(std::shared_ptr<const playback_context> context, std::string repeat_text,
                    std::string speed_text) {
    // Noted at the press, before the worker exists: an F12 from here on stops this replay,
    // even while it is still reading its file.
    const std::uint32_t seen = context->stop_playback.load(std::memory_order_acquire);
    try {
        std::thread([context = std::move(context), repeat_text = std::move(repeat_text),
                     speed_text = std::move(speed_text), seen] {
            playback(*context, repeat_text, speed_text, seen);
        }).detach();
    } catch (...) {
        // No thread for the worker: the press of the button does nothing.
    }
}

} // namespace keyloom
