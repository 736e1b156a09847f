// SPDX-License-Identifier: MIT
#include "playback/playback.hpp"

#include "macro/macro_data.hpp"
#include "playback/field_parsing.hpp"
#include "playback/held_inputs.hpp"
#include "playback/timeline.hpp"
#include "playback/wheel_steps.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>

namespace keyloom {
namespace {

// One replay's view of the stop generation.
struct replay_stops {
    const playback_context& context;
    std::uint32_t seen;
    bool stopped() const { return stopped_since(context.replays, seen); }
};

// One axis at a time, vertical first, a click per step; the stop is looked at between steps.
// False once it is seen.
bool replay_wheel(worker_inputs& inputs, const replay_stops& stops, const number& amount,
                  bool vertical) {
    const wheel_steps steps = split_wheel(amount);
    const number none = std::int64_t{0};
    auto step = [&](const number& n) {
        if (vertical)
            inject_scroll(inputs, none, n);
        else
            inject_scroll(inputs, n, none);
    };
    for (std::int64_t i = 0; i < steps.whole; ++i) {
        if (stops.stopped())
            return false;
        step(steps.unit);
    }
    if (!is_zero(steps.rest)) {
        if (stops.stopped())
            return false;
        step(steps.rest);
    }
    return true;
}

void replay_record(worker_inputs& inputs, const replay_stops& stops, const macro_data& data,
                   const macro_record& record) {
    switch (record.kind) {
    case record_kind::move:
        inject_position(inputs, record_x(record), record_y(record));
        break;
    case record_kind::click:
        inject_position(inputs, record_x(record), record_y(record));
        inject_button(inputs, data.buttons[record.text].button, record_pressed(record));
        break;
    case record_kind::scroll:
        if (replay_wheel(inputs, stops, record_dy(record), true))
            replay_wheel(inputs, stops, record_dx(record), false);
        break;
    case record_kind::key_press:
    case record_kind::key_release:
        try {
            if (const auto& k = data.keys[record.text].k)
                inject_key(inputs, *k, record.kind == record_kind::key_press);
        } catch (const key_refused&) {
            // A key this system can't type skips just its record.
        }
        break;
    case record_kind::ignored:
    case record_kind::unplayable:
        break;
    }
}

// Returns at the end, at a stop, or at a record that can't be played (a wrong shape, a wait
// that can't be timed), after the records before it.
void replay(const playback_context& context, const replay_stops& stops, worker_inputs& inputs,
            const macro_data& data, std::int64_t repeat, double speed) {
    timeline recorded{context.now()};
    double started = recorded.due;      // when the previous record's injection began
    double last_key = -context.key_gap; // when the previous key record's injection began
    for (std::int64_t round = 0; round < repeat; ++round) {
        if (stops.stopped())
            return;
        // Repetitions of nothing would only spin, however large the repeat count.
        if (data.records.empty())
            return;
        double last_time = 0.0;
        for (const macro_record& record : data.records) {
            if (stops.stopped())
                return;
            if (record.kind == record_kind::unplayable)
                return;
            const double time = record.time;
            const double delay = (time - last_time) / speed;
            // A speed of zero, or a gap beyond the range of a double, can't be waited for.
            if (!std::isfinite(delay))
                return;
            if (delay > 0) {
                // A gap too small to move the clock's number (a tiny time at a huge speed) is
                // no wait.
                const double deadline = next_deadline(recorded, started, delay);
                if (deadline > context.now() && !context.wait_until(deadline, stops.seen))
                    return;
            }
            const bool is_key =
                record.kind == record_kind::key_press || record.kind == record_kind::key_release;
            if (is_key && last_key + context.key_gap > context.now() &&
                !context.wait_until(last_key + context.key_gap, stops.seen))
                return;
            started = context.now();
            if (is_key)
                last_key = started;
            last_time = time;
            replay_record(inputs, stops, data, record);
        }
    }
}

// A running worker's inputs: however the replay ends (done, stopped, or a failure on its way
// out), what it still holds is let go and the status follows.
struct worker_scope {
    explicit worker_scope(const playback_context& c)
        : context(c), inputs(start_worker(c.replays, c.mouse_controller, c.keyboard_controller)) {}
    ~worker_scope() { finish_worker(context.replays, inputs); }
    worker_scope(const worker_scope&) = delete;
    worker_scope& operator=(const worker_scope&) = delete;
    const playback_context& context;
    std::shared_ptr<worker_inputs> inputs;
};

void run(const playback_context& context, const std::string& repeat_text,
         const std::string& speed_text, const replay_stops& stops) {
    macro_data data;
    try {
        data = context.read(context.macro_path);
    } catch (const unreadable_macro_file&) {
        context.show_error(error::no_macro);
        return;
    }
    const auto repeat = parse_repeat(repeat_text);
    const auto speed = parse_speed(speed_text);
    if (!repeat || !speed)
        return;

    const worker_scope worker(context);
    replay(context, stops, *worker.inputs, data, *repeat, *speed);
}

} // namespace

void playback(const playback_context& context, const std::string& repeat_text,
              const std::string& speed_text, std::uint32_t stops_seen) {
    try {
        run(context, repeat_text, speed_text, replay_stops{context, stops_seen});
    } catch (...) {
        // The worker thread's one boundary: a failure of the platform (an injection it
        // refuses, the program closing under the worker) ends this replay, never the program.
    }
}

void start_playback(std::shared_ptr<const playback_context> context, std::string repeat_text,
                    std::string speed_text) {
    // Noted at the press, before the worker exists: an F12 from here on stops this replay,
    // even while it is still reading its file.
    const std::uint32_t seen = current_stop(context->replays);
    try {
        std::thread([context = std::move(context), repeat_text = std::move(repeat_text),
                     speed_text = std::move(speed_text), seen] {
            playback(*context, repeat_text, speed_text, seen);
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the worker: the press of the button does nothing.
    }
}

} // namespace keyloom
