// SPDX-License-Identifier: MIT
#include "tests/support/listener_journal.hpp"

#include "input/key_text.hpp"
#include "tests/support/number_text.hpp"

#include <utility>

namespace keyloom::testing {

// Both vectors are appended under the lock, so a line and its time stay at the same index even
// when the listener calls from other threads.
void listener_journal::add(double when, std::string line) {
    const std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
    times.push_back(when);
}

// Times are cleared with the lines, so the two vectors stay aligned. exchange leaves lines empty
// for the next batch.
std::vector<std::string> listener_journal::take() {
    const std::lock_guard lock(mutex);
    times.clear();
    return std::exchange(lines, {});
}

// Copies under the lock and forgets nothing, unlike take.
std::vector<std::string> listener_journal::snapshot() {
    const std::lock_guard lock(mutex);
    return lines;
}

// Each lambda captures this, so the journal must outlive any listener that holds these callbacks.
listener_callbacks listener_journal::callbacks() {
    return {
        [this](double when, number x, number y) {
            add(when, "move " + number_text(x) + " " + number_text(y));
        },
        [this](double when, number x, number y, mouse_button b, bool pressed) {
            add(when, "click " + number_text(x) + " " + number_text(y) + " " + button_text(b) +
                          (pressed ? " down" : " up"));
        },
        [this](double when, number x, number y, number dx, number dy) {
            add(when, "scroll " + number_text(x) + " " + number_text(y) + " " + number_text(dx) +
                          " " + number_text(dy));
        },
        [this](double when, key k) { add(when, "press " + key_text(k)); },
        [this](double when, key k) { add(when, "release " + key_text(k)); },
    };
}

} // namespace keyloom::testing
