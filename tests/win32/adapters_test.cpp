// SPDX-License-Identifier: MIT
// The Windows listener, synthesizer and clock together on the desktop: what the synthesizer
// injects, the listener must report as the same positions, buttons, wheel notches and keys.
#include "input/key_text.hpp"
#include "platform/clock.hpp"
#include "platform/input_listener.hpp"
#include "platform/input_synthesizer.hpp"
#include "tests/support/listener_journal.hpp"
#include "tests/win32/support/desktop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace keyloom {
namespace {

class adapters : public ::testing::Test {
protected:
    void SetUp() override {
        listener = start_input_listener(log.callbacks());
        testing::pump_for(std::chrono::milliseconds(100));
        listener->flush();
        std::lock_guard lock(log.mutex);
        log.lines.clear();
        log.times.clear();
    }
    testing::input_sink sink;
    keyloom::testing::listener_journal log;
    std::unique_ptr<input_listener> listener;
    std::unique_ptr<mouse_controller> mouse = make_mouse_controller();
    std::unique_ptr<keyboard_controller> keyboard = make_keyboard_controller();
};

TEST_F(adapters, injected_mouse_comes_back_as_the_same_pixels_buttons_and_notches) {
    const int right = GetSystemMetrics(SM_CXVIRTUALSCREEN) - 1;
    const int bottom = GetSystemMetrics(SM_CYVIRTUALSCREEN) - 1;
    const double before = monotonic_now();
    mouse->set_position(std::int64_t{0}, std::int64_t{0});
    mouse->set_position(std::int64_t{right}, std::int64_t{bottom});
    mouse->set_position(std::int64_t{641}, std::int64_t{397});
    mouse->set_position(640.6, 396.4); // fractional positions go to the nearest pixel
    mouse->press(left_button);
    mouse->release(left_button);
    mouse->press(right_button);
    mouse->release(right_button);
    mouse->scroll(std::int64_t{0}, std::int64_t{1});
    mouse->scroll(std::int64_t{0}, std::int64_t{-2});
    mouse->scroll(std::int64_t{1}, std::int64_t{0});
    mouse->scroll(std::int64_t{0}, 0.5); // a fine wheel's half notch
    testing::pump_for(std::chrono::milliseconds(50));
    listener->flush();
    const double after = monotonic_now();

    const std::vector<std::string> expected = {
        "move 0 0",
        "move " + std::to_string(right) + " " + std::to_string(bottom),
        "move 641 397",
        "move 641 396",
        "click 641 396 Button.left down",
        "click 641 396 Button.left up",
        "click 641 396 Button.right down",
        "click 641 396 Button.right up",
        "scroll 641 396 0 1",
        "scroll 641 396 0 -2",
        "scroll 641 396 1 0",
        "scroll 641 396 0 0.5",
    };
    EXPECT_EQ(log.snapshot(), expected);
    std::lock_guard lock(log.mutex);
    for (std::size_t i = 0; i < log.times.size(); ++i) {
        EXPECT_GE(log.times[i], before) << i;
        EXPECT_LE(log.times[i], after) << i;
        if (i > 0) {
            EXPECT_GE(log.times[i], log.times[i - 1]) << i;
        }
    }
}

TEST_F(adapters, injected_keys_come_back_by_name_and_character) {
    const auto tap = [&](const key& k) {
        keyboard->press(k);
        keyboard->release(k);
    };
    tap(key::character(U'a'));
    keyboard->press(key::named(named_key::shift_l));
    tap(key::character(U'A')); // typed on the 'A' key under the held Shift
    keyboard->release(key::named(named_key::shift_l));
    tap(key::character(U'A'));          // Shift added for it alone
    tap(key::character(U'\uD55C'));     // no key makes it: typed as the character
    tap(key::character(U'\U0001F600')); // beyond U+FFFF: two surrogates
    keyboard->press(key::named(named_key::ctrl_r));
    tap(key::character(U'c')); // Ctrl is not part of the character
    keyboard->release(key::named(named_key::ctrl_r));
    tap(key::named(named_key::f12));
    tap(key::named(named_key::shift_r));
    tap(key::named(named_key::left));
    tap(key::code(0x93)); // a virtual-key code that has no name and makes no character
    // The Hangul key by its name, as a macro recorded on X11 has it, and by its code, as older
    // files of this platform have it: both are the Hangul key.
    tap(key::named(named_key::hangul));
    tap(key::code(0x15));
    tap(key::named(named_key::hanja));
    testing::pump_for(std::chrono::milliseconds(50));
    listener->flush();

    const std::vector<std::string> expected = {
        "press 'a'",
        "release 'a'",
        "press Key.shift_l",
        "press 'A'",
        "release 'A'",
        "release Key.shift_l",
        "press Key.shift_l",
        "press 'A'",
        "release Key.shift_l",
        "release 'A'",
        "press '\\ud55c'",
        "release '\\ud55c'",
        "press '\\ud83d\\ude00'",
        "release '\\ud83d\\ude00'",
        "press Key.ctrl_r",
        "press 'c'",
        "release 'c'",
        "release Key.ctrl_r",
        "press Key.f12",
        "release Key.f12",
        "press Key.shift_r",
        "release Key.shift_r",
        "press Key.left",
        "release Key.left",
        "press <147>",
        "release <147>",
        "press Key.hangul",
        "release Key.hangul",
        "press Key.hangul",
        "release Key.hangul",
        "press Key.hanja",
        "release Key.hanja",
    };
    std::vector<std::string> got = log.snapshot();
    // Key texts hold the characters themselves; escape them as the file would, to compare.
    for (auto& line : got) {
        std::string escaped;
        for (std::size_t i = 0; i < line.size();) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (c < 0x80) {
                escaped += line[i++];
                continue;
            }
            const std::wstring w = testing::widen(line.substr(i, c >= 0xF0   ? 4
                                                                 : c >= 0xE0 ? 3
                                                                             : 2));
            for (wchar_t u : w) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(u));
                escaped += hex;
            }
            i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        }
        line = escaped;
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(sink.typed(), L"aAA\uD55C\U0001F600");
}

// Every button the synthesizer presses reaches the system's hook as that button (a hook of the
// test's own sees the message), and the listener names it as the file does.
TEST_F(adapters, every_button_arrives_as_itself) {
    struct row {
        mouse_button button;
        WPARAM down, up;
        WORD xbutton; // HIWORD of mouseData for the side buttons
        const char* text;
    };
    const std::vector<row> rows = {
        {{button_kind::middle, 0}, WM_MBUTTONDOWN, WM_MBUTTONUP, 0, "Button.middle"},
        {{button_kind::x1, 0}, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON1, "Button.x1"},
        {{button_kind::x2, 0}, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON2, "Button.x2"},
        {right_button, WM_RBUTTONDOWN, WM_RBUTTONUP, 0, "Button.right"},
        {left_button, WM_LBUTTONDOWN, WM_LBUTTONUP, 0, "Button.left"},
        // A numbered button Windows lacks is the right button.
        {{button_kind::other, 9}, WM_RBUTTONDOWN, WM_RBUTTONUP, 0, "Button.right"},
    };
    testing::hook_log hooks;
    mouse->set_position(std::int64_t{400}, std::int64_t{300});
    for (const row& r : rows) {
        mouse->press(r.button);
        mouse->release(r.button);
    }
    ASSERT_TRUE(hooks.wait_for([&](const auto& seen) {
        std::size_t clicks = 0;
        for (const auto& e : seen)
            clicks += e.mouse && e.message != WM_MOUSEMOVE;
        return clicks >= 2 * rows.size();
    }));
    listener->flush();

    std::vector<testing::seen_input> clicks;
    for (const auto& e : hooks.events())
        if (e.mouse && e.message != WM_MOUSEMOVE)
            clicks.push_back(e);
    ASSERT_EQ(clicks.size(), 2 * rows.size());
    std::vector<std::string> reported;
    for (const std::string& line : log.snapshot())
        if (line.rfind("click ", 0) == 0)
            reported.push_back(line);
    ASSERT_EQ(reported.size(), 2 * rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const row& r = rows[i];
        for (std::size_t j = 0; j < 2; ++j) {
            const auto& e = clicks[2 * i + j];
            EXPECT_EQ(e.message, j == 0 ? r.down : r.up) << r.text;
            EXPECT_TRUE(e.injected) << r.text;
            if (r.xbutton) {
                EXPECT_EQ(HIWORD(e.data), r.xbutton) << r.text;
            }
            EXPECT_EQ(reported[2 * i + j],
                      std::string("click 400 300 ") + r.text + (j == 0 ? " down" : " up"));
        }
    }
}

// A key comes up under the name its press was given, whatever changed in between.
TEST_F(adapters, a_release_names_the_key_as_its_press_did) {
    const WORD shift_l_scan = 0x2A, shift_r_scan = 0x36;
    struct row {
        const char* what;
        std::vector<std::tuple<WORD, WORD, bool>> keys; // vk, scan (0: the key's own), up
        std::vector<std::string> expected;
    };
    const std::vector<row> rows = {
        {"Shift let go before the key",
         {{VK_LSHIFT, 0, false}, {'9', 0, false}, {VK_LSHIFT, 0, true}, {'9', 0, true}},
         {"press Key.shift_l", "press '('", "release Key.shift_l", "release '('"}},
        {"Shift pressed while the key is down",
         {{'9', 0, false}, {VK_LSHIFT, 0, false}, {'9', 0, true}, {VK_LSHIFT, 0, true}},
         {"press '9'", "press Key.shift_l", "release '9'", "release Key.shift_l"}},
        {"one virtual-key code on two keys, let go in the order pressed",
         {{VK_SHIFT, shift_l_scan, false},
          {VK_SHIFT, shift_r_scan, false},
          {VK_SHIFT, shift_l_scan, true},
          {VK_SHIFT, shift_r_scan, true}},
         {"press Key.shift_l", "press Key.shift_r", "release Key.shift_l", "release Key.shift_r"}},
    };
    for (const row& r : rows) {
        {
            std::lock_guard lock(log.mutex);
            log.lines.clear();
        }
        for (const auto& [vk, scan, up] : r.keys) {
            if (scan)
                testing::key_vk_scan(vk, scan, up);
            else
                testing::key_vk(vk, up);
        }
        testing::pump_for(std::chrono::milliseconds(50));
        listener->flush();
        EXPECT_EQ(log.snapshot(), r.expected) << r.what;
    }
}

// A wheel message holds its amount in 16 bits: a scroll of more clicks than that goes out in
// parts, each in the scroll's direction, and a damaged file's amount is held at 10,000 clicks.
TEST_F(adapters, a_long_scroll_keeps_its_direction_and_its_clicks) {
    struct row {
        number dx, dy;
        long long clicks_x, clicks_y;
    };
    const std::vector<row> rows = {
        {std::int64_t{0}, std::int64_t{300}, 0, 300},
        {std::int64_t{0}, std::int64_t{-300}, 0, -300},
        {std::int64_t{-280}, std::int64_t{0}, -280, 0},
        {std::int64_t{0}, 1e300, 0, 10'000},
        {std::numeric_limits<std::int64_t>::min(), std::int64_t{0}, -10'000, 0},
    };
    testing::hook_log hooks;
    mouse->set_position(std::int64_t{400}, std::int64_t{300});
    for (const row& r : rows) {
        hooks.clear();
        mouse->scroll(r.dx, r.dy);
        long long x = 0, y = 0;
        bool one_way = true;
        const auto sum = [&](const std::vector<testing::seen_input>& seen) {
            x = y = 0;
            one_way = true;
            for (const auto& e : seen) {
                const auto delta = static_cast<short>(HIWORD(e.data));
                long long& total = e.message == WM_MOUSEHWHEEL ? x : y;
                if (e.message != WM_MOUSEWHEEL && e.message != WM_MOUSEHWHEEL)
                    continue;
                one_way = one_way && (delta < 0) == (r.clicks_x + r.clicks_y < 0);
                total += delta;
            }
            return x == r.clicks_x * WHEEL_DELTA && y == r.clicks_y * WHEEL_DELTA;
        };
        EXPECT_TRUE(hooks.wait_for(sum, std::chrono::seconds(5)))
            << r.clicks_x << " " << r.clicks_y << ": got " << x << " " << y;
        EXPECT_TRUE(one_way) << r.clicks_x << " " << r.clicks_y;
    }
}

TEST_F(adapters, flush_returns_after_everything_injected_before_it) {
    for (int i = 0; i < 300; ++i)
        mouse->set_position(std::int64_t{100 + i % 50}, std::int64_t{200 + i % 7});
    listener->flush();
    EXPECT_EQ(log.snapshot().size(), 300u);
}

TEST_F(adapters, a_code_the_keyboard_has_no_key_for_is_refused) {
    EXPECT_THROW(keyboard->press(key::code(0x1234)), key_refused);
    EXPECT_THROW(keyboard->press(key::character(0xD800)), key_refused);
}

// A file's "<N>" reaches only the codes of keys: never a mouse button's, a character packet's or
// one that Windows leaves undefined. Codes that the keyboard hook reports for keys with no name
// and no character replay as themselves, and the listener reads them back as recorded.
TEST_F(adapters, only_codes_of_keys_are_typed_from_a_file) {
    struct row {
        std::uint32_t code;
        const char* what;
        const char* recorded; // what the listener reports for it; nullptr: refused
    };
    const std::vector<row> rows = {
        {0x01, "left button", nullptr},
        {0x02, "right button", nullptr},
        {0x04, "middle button", nullptr},
        {0x05, "X1 button", nullptr},
        {0x06, "X2 button", nullptr},
        {0x07, "undefined", nullptr},
        {0x0A, "reserved", nullptr},
        {0x0E, "unassigned", nullptr},
        {0x3A, "undefined", nullptr},
        {0x5E, "reserved", nullptr},
        {0x88, "reserved", nullptr},
        {0x97, "unassigned", nullptr},
        {0xB8, "reserved", nullptr},
        {0xC3, "reserved", nullptr},
        {0xE0, "reserved", nullptr},
        {0xE7, "character packet", nullptr},
        {0xE8, "unassigned", nullptr},
        {0xFF, "no key", nullptr},
        {0x12C, "beyond the codes", nullptr},
        {0x03, "Ctrl+Break", "<3>"},
        {0x0C, "Clear (keypad 5)", "<12>"},
        {0x15, "Hangul, as older files hold it", "Key.hangul"},
        {0x41, "A", "'a'"},
        {0x93, "OEM", "<147>"},
        {0xC1, "ABNT C1", "<193>"},
        {0xFE, "OEM Clear", "<254>"},
    };
    testing::hook_log hooks;
    std::vector<std::string> typed, recorded;
    for (const row& r : rows) {
        if (!r.recorded) {
            EXPECT_THROW(keyboard->press(key::code(r.code)), key_refused) << r.what;
            EXPECT_THROW(keyboard->release(key::code(r.code)), key_refused) << r.what;
            continue;
        }
        EXPECT_NO_THROW(keyboard->press(key::code(r.code))) << r.what;
        EXPECT_NO_THROW(keyboard->release(key::code(r.code))) << r.what;
        typed.push_back("vk " + std::to_string(r.code) + " down");
        typed.push_back("vk " + std::to_string(r.code) + " up");
        recorded.push_back(std::string("press ") + r.recorded);
        recorded.push_back(std::string("release ") + r.recorded);
    }
    const auto injected = [&] {
        std::vector<std::string> out;
        for (const auto& e : hooks.events()) {
            if (!e.injected)
                continue;
            const bool up = e.message == WM_KEYUP || e.message == WM_SYSKEYUP;
            out.push_back(e.mouse ? "mouse " + std::to_string(e.message)
                                  : "vk " + std::to_string(e.vk) + (up ? " up" : " down"));
        }
        return out;
    };
    EXPECT_TRUE(hooks.wait_for([&](const auto&) { return injected().size() >= typed.size(); }));
    testing::pump_for(std::chrono::milliseconds(50));
    listener->flush();
    EXPECT_EQ(injected(), typed);
    EXPECT_EQ(log.snapshot(), recorded);
}

TEST(clock, sleep_until_never_returns_early) {
    double last = monotonic_now();
    for (double wait : {-1.0, 0.0, 0.0002, 0.0015, 0.004, 0.02}) {
        const double deadline = monotonic_now() + wait;
        sleep_until(deadline);
        const double now = monotonic_now();
        EXPECT_GE(now, deadline) << wait;
        EXPECT_GE(now, last);
        last = now;
    }
    const std::atomic<std::uint32_t> stops{7};
    for (double wait : {-1.0, 0.0, 0.0002, 0.0015, 0.004, 0.02}) {
        const double deadline = monotonic_now() + wait;
        EXPECT_TRUE(sleep_until(deadline, stops, 7)) << wait;
        EXPECT_GE(monotonic_now(), deadline) << wait;
    }
    // Nothing to wait for: returns at once rather than spinning on a comparison that never holds.
    sleep_until(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(sleep_until(std::numeric_limits<double>::quiet_NaN(), stops, 7));
}

// Far deadlines, down to endless ones: only a stop ends these waits.
const double distant_deadlines[] = {30.0, 1e300, std::numeric_limits<double>::infinity()};

TEST(clock, a_stop_made_before_the_wait_ends_it_at_once) {
    std::atomic<std::uint32_t> stops{3};
    for (double deadline : {-1.0, 0.0, 0.001})
        EXPECT_FALSE(sleep_until(monotonic_now() + deadline, stops, 2)) << deadline;
    for (double ahead : distant_deadlines) {
        const double start = monotonic_now();
        EXPECT_FALSE(sleep_until(start + ahead, stops, 2)) << ahead;
        EXPECT_LT(monotonic_now() - start, 1.0) << ahead;
    }
}

TEST(clock, a_stop_from_another_thread_cuts_the_wait_short) {
    std::atomic<std::uint32_t> stops{0};
    for (double ahead : distant_deadlines) {
        const std::uint32_t seen = stops.load();
        std::atomic<double> stopped_at{0.0};
        std::thread stopper([&] {
            sleep_until(monotonic_now() + 0.2);
            // Another atomic's wake-up is not this wait's.
            std::atomic<std::uint32_t> other{0};
            other.fetch_add(1);
            wake_sleepers(other);
            sleep_until(monotonic_now() + 0.2);
            stopped_at = monotonic_now();
            stops.fetch_add(1);
            wake_sleepers(stops);
        });
        const double start = monotonic_now();
        EXPECT_FALSE(sleep_until(start + ahead, stops, seen)) << ahead;
        const double end = monotonic_now();
        stopper.join();
        EXPECT_GE(end, stopped_at.load()) << ahead;
        EXPECT_LT(end - stopped_at.load(), 2.0) << ahead;
    }
}

// A stop that lands just as the wait begins, between its test of the stop and the wait
// itself, must still end it: stops at scattered moments around the start of many waits. A lost
// one lets its wait run to the deadline.
TEST(clock, no_stop_is_lost_at_the_start_of_a_wait) {
    std::atomic<std::uint32_t> stops{0};
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> spins(0, 20000);
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t seen = stops.load();
        const int n = spins(random);
        std::thread stopper([&] {
            for (int k = 0; k < n; ++k)
                YieldProcessor();
            stops.fetch_add(1);
            wake_sleepers(stops);
        });
        const bool reached = sleep_until(monotonic_now() + 2.0, stops, seen);
        stopper.join();
        ASSERT_FALSE(reached) << i;
    }
}

} // namespace
} // namespace keyloom
