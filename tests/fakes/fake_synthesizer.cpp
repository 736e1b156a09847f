// SPDX-License-Identifier: MIT
#include "fake_synthesizer.hpp"

#include "input/key_text.hpp"
#include "input/utf8.hpp"

#include <charconv>
#include <cmath>

namespace keyloom::fakes {

// Takes the mutex before appending, so the mouse fake, the keyboard fake and log_sleep can all log
// from different threads, and lines appear in the order their calls took the lock.
void call_log::add(std::string line) {
    const std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
}

// Copies the lines while holding the lock, so a caller can inspect the copy while other threads
// keep adding.
std::vector<std::string> call_log::snapshot() {
    const std::lock_guard lock(mutex);
    return lines;
}

namespace {

// "left", "middle", "x1", "button10": the button's text without its prefix.
std::string button_name(mouse_button b) {
    // Cuts from whatever button_text returns a prefix as long as "Button.", which is seven bytes.
    return button_text(b).substr(std::string_view("Button.").size());
}

} // namespace

std::string key_log_text(const key& k) {
    switch (k.kind) {
    case key_kind::named:
        return "Key." + std::string(key_name(k.name));
    // Character keys are written as their UTF-8 between single quotes, for example "'a'". Code
    // keys are written as their number in angle brackets.
    case key_kind::character: {
        std::string text = "'";
        append_utf8(text, static_cast<char32_t>(k.value));
        return text + "'";
    }
    case key_kind::code:
        return "<" + std::to_string(k.value) + ">";
    }
    // This is reached only if kind holds a value outside the three cases.
    return "?";
}

void fake_mouse::set_position(number x, number y) {
    log_.add("move " + number_text(x) + " " + number_text(y));
}
void fake_mouse::press(mouse_button b) {
    log_.add("press " + button_name(b));
}
void fake_mouse::release(mouse_button b) {
    log_.add("release " + button_name(b));
}
void fake_mouse::scroll(number dx, number dy) {
    log_.add("scroll " + number_text(dx) + " " + number_text(dy));
}

void fake_keyboard::check(const key& k) const {
    // Only character keys can be refused. Named keys and code keys always pass.
    if (k.kind == key_kind::character && refused_.contains(static_cast<char32_t>(k.value)))
        throw key_refused("refused");
}
void fake_keyboard::press(const key& k) {
    // The check runs before the log line is added, so a refused key throws and leaves no line
    // behind.
    check(k);
    log_.add("key_press " + key_log_text(k));
}
void fake_keyboard::release(const key& k) {
    check(k);
    log_.add("key_release " + key_log_text(k));
}

void log_sleep(call_log& log, double seconds) {
    log.add("sleep " + number_text(seconds));
}

} // namespace keyloom::fakes
