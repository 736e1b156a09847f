// SPDX-License-Identifier: MIT
#pragma once

#include "platform/input_synthesizer.hpp"
#include "tests/support/number_text.hpp"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace keyloom::fakes {

// One line per call, in the order the calls happened, from any thread.
struct call_log {
    std::mutex mutex;
    std::vector<std::string> lines; // guarded by mutex

    void add(std::string line);
    std::vector<std::string> snapshot();
};

using testing::number_text;
// "Key.f12", "'a'", "<65105>".
std::string key_log_text(const key& k);

// Lines: "move X Y", "press left", "release x1", "press button10", "scroll DX DY".
class fake_mouse final : public mouse_controller {
public:
    explicit fake_mouse(call_log& log) : log_(log) {}
    void set_position(number x, number y) override;
    void press(mouse_button b) override;
    void release(mouse_button b) override;
    void scroll(number dx, number dy) override;

private:
    call_log& log_;
};

// Lines: "key_press K", "key_release K". A refused key throws key_refused and logs nothing.
class fake_keyboard final : public keyboard_controller {
public:
    explicit fake_keyboard(call_log& log, std::set<char32_t> refused = {})
        : log_(log), refused_(std::move(refused)) {}
    void press(const key& k) override;
    void release(const key& k) override;

private:
    void check(const key& k) const;
    call_log& log_;
    std::set<char32_t> refused_; // characters it can't type
};

// Line: "sleep S".
void log_sleep(call_log& log, double seconds);

} // namespace keyloom::fakes
