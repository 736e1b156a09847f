// SPDX-License-Identifier: MIT
#include "platform/x11/x11_platform.hpp"

#include "input/key_text.hpp"
#include "input/utf8.hpp"
#include "platform/clock.hpp"
#include "tests/support/listener_journal.hpp"
#include "tests/support/private_display.hpp"

#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool) that clash with gtest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keyloom {
namespace {

std::string utf8_of(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

struct display_closer {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// A private Xvfb with nothing on it but the bare root window, the listener, and an injecting
// connection of the test's own.
class listener_test : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("DISPLAY", server.name().c_str(), 1);
        injector.reset(XOpenDisplay(server.name().c_str()));
        ASSERT_NE(injector, nullptr);
        listener = x11::start_input_listener(log.callbacks());
    }
    void TearDown() override { listener.reset(); }

    Display* dpy() { return injector.get(); }
    unsigned keycode(KeySym keysym) { return XKeysymToKeycode(dpy(), keysym); }
    void move(int x, int y) { XTestFakeMotionEvent(dpy(), -1, x, y, CurrentTime); }
    void button(unsigned b, bool down) { XTestFakeButtonEvent(dpy(), b, down, CurrentTime); }
    void click(unsigned b) {
        button(b, true);
        button(b, false);
    }
    void key(unsigned code, bool down) { XTestFakeKeyEvent(dpy(), code, down, CurrentTime); }
    void tap(unsigned code) {
        key(code, true);
        key(code, false);
    }
    // Everything injected so far has been reported.
    std::vector<std::string> reported() {
        XSync(dpy(), False);
        listener->flush();
        return log.take();
    }

    testing::private_display server;
    std::unique_ptr<Display, display_closer> injector;
    testing::listener_journal log;
    std::unique_ptr<input_listener> listener;
};

TEST_F(listener_test, reports_mouse_and_keys_in_their_true_order) {
    move(10, 20);
    move(300, 200);
    click(1);
    click(3);
    click(2);
    click(8);
    click(9);
    click(10);
    move(40, 50);
    click(4);
    click(5);
    click(6);
    click(7);
    tap(keycode(XK_a));
    key(keycode(XK_Shift_L), true);
    tap(keycode(XK_a));
    key(keycode(XK_Shift_L), false);
    key(keycode(XK_Control_L), true);
    button(1, true); // a Ctrl+click must keep Ctrl first
    button(1, false);
    tap(keycode(XK_c));
    key(keycode(XK_Control_L), false);
    tap(keycode(XK_F12));

    const std::vector<std::string> expected = {
        "move 10 20",
        "move 300 200",
        "click 300 200 Button.left down",
        "click 300 200 Button.left up",
        "click 300 200 Button.right down",
        "click 300 200 Button.right up",
        "click 300 200 Button.middle down",
        "click 300 200 Button.middle up",
        "click 300 200 Button.x1 down",
        "click 300 200 Button.x1 up",
        "click 300 200 Button.x2 down",
        "click 300 200 Button.x2 up",
        "click 300 200 Button.button10 down",
        "click 300 200 Button.button10 up",
        "move 40 50",
        "scroll 40 50 0 1",
        "scroll 40 50 0 -1",
        "scroll 40 50 -1 0",
        "scroll 40 50 1 0",
        "press 'a'",
        "release 'a'",
        "press Key.shift_l",
        "press 'A'",
        "release 'A'",
        "release Key.shift_l",
        "press Key.ctrl_l",
        "click 40 50 Button.left down",
        "click 40 50 Button.left up",
        "press 'c'",
        "release 'c'",
        "release Key.ctrl_l",
        "press Key.f12",
        "release Key.f12",
    };
    EXPECT_EQ(reported(), expected);
}

TEST_F(listener_test, keeps_every_event_of_a_burst_in_order) {
    constexpr int count = 20000;
    for (int i = 0; i < count; ++i) {
        move(i % 1000, i / 1000);
        if (i % 100 == 0)
            tap(keycode(XK_b));
        // Bursts of a thousand, far beyond any real device. The X server itself drops recorded
        // data once a recording client has fallen some 200 KiB behind and the server flushes
        // again (several independent recorders lost different pieces of one burst), which a
        // loaded test machine reaches with one unpaced burst of this size.
        if (i % 1000 == 999) {
            XSync(dpy(), False);
            listener->flush();
        }
    }
    std::vector<std::string> lines = reported();
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
        expected.push_back("move " + std::to_string(i % 1000) + " " + std::to_string(i / 1000));
        if (i % 100 == 0) {
            expected.push_back("press 'b'");
            expected.push_back("release 'b'");
        }
    }
    auto [got, wanted] =
        std::mismatch(lines.begin(), lines.end(), expected.begin(), expected.end());
    ASSERT_TRUE(got == lines.end() && wanted == expected.end())
        << "first difference at " << (got - lines.begin()) << " of " << expected.size() << ": "
        << (got == lines.end() ? "(nothing)" : *got) << " instead of "
        << (wanted == expected.end() ? "(nothing)" : *wanted);
}

TEST_F(listener_test, names_keys_with_caps_lock_and_keypad_state) {
    tap(keycode(XK_Caps_Lock));
    tap(keycode(XK_a));
    tap(keycode(XK_1));
    tap(keycode(XK_Caps_Lock));
    tap(keycode(XK_KP_Home)); // Num Lock off
    tap(keycode(XK_Num_Lock));
    tap(keycode(XK_KP_Home));
    tap(keycode(XK_Num_Lock));
    key(keycode(XK_Shift_L), true);
    tap(keycode(XK_Tab));
    key(keycode(XK_Shift_L), false);
    const std::vector<std::string> expected = {
        "press Key.caps_lock", "release Key.caps_lock",
        "press 'A'",           "release 'A'",
        "press '1'",           "release '1'",
        "press Key.caps_lock", "release Key.caps_lock",
        "press Key.home",      "release Key.home",
        "press Key.num_lock",  "release Key.num_lock",
        "press '7'",           "release '7'",
        "press Key.num_lock",  "release Key.num_lock",
        "press Key.shift_l",   "press Key.tab",
        "release Key.tab",     "release Key.shift_l",
    };
    EXPECT_EQ(reported(), expected);
}

TEST_F(listener_test, names_a_release_as_its_press) {
    // Shift comes up before the key: the key still comes up as the character it went down as.
    const unsigned nine = keycode(XK_9);
    key(keycode(XK_Shift_L), true);
    key(nine, true);
    key(keycode(XK_Shift_L), false);
    key(nine, false);
    // A keycode that another program remaps while it is down (as typing tools do with spare
    // keycodes) comes up as the key it went down as, not as a keycode without a symbol.
    const auto a = static_cast<KeyCode>(keycode(XK_a));
    int per = 0;
    KeySym* old = XGetKeyboardMapping(dpy(), a, 1, &per);
    key(a, true);
    std::vector<std::string> got = reported(); // the press is named before the remapping
    std::vector<KeySym> none(static_cast<std::size_t>(per), NoSymbol);
    XChangeKeyboardMapping(dpy(), a, per, none.data(), 1);
    XSync(dpy(), False);
    key(a, false);
    for (std::string& line : reported())
        got.push_back(std::move(line));
    XChangeKeyboardMapping(dpy(), a, per, old, 1);
    XFree(old);
    const std::vector<std::string> expected = {
        "press Key.shift_l", "press '('", "release Key.shift_l",
        "release '('",       "press 'a'", "release 'a'",
    };
    EXPECT_EQ(got, expected);
}

TEST_F(listener_test, names_keys_a_typing_tool_maps_presses_and_unmaps_in_one_burst) {
    // As typing tools do for characters the layout lacks: a spare keycode gets the symbol, is
    // pressed and released, and loses the symbol again, with no pause anywhere.
    const KeyCode spare = 250;
    int per = 0;
    KeySym* old = XGetKeyboardMapping(dpy(), spare, 1, &per);
    XFree(old);
    const std::u32string text = U"\ud55c\uad6d\uc5b4 \u00e9\u4e2d";
    std::vector<std::string> expected;
    for (char32_t c : text) {
        const KeySym sym = c == U' ' ? XK_space : 0x1000000 + c;
        std::vector<KeySym> mapped(static_cast<std::size_t>(per), sym);
        XChangeKeyboardMapping(dpy(), spare, per, mapped.data(), 1);
        tap(spare);
        std::vector<KeySym> none(static_cast<std::size_t>(per), NoSymbol);
        XChangeKeyboardMapping(dpy(), spare, per, none.data(), 1);
        const std::string name = c == U' ' ? "Key.space" : "'" + utf8_of(c) + "'";
        expected.push_back("press " + name);
        expected.push_back("release " + name);
    }
    EXPECT_EQ(reported(), expected);

    // The same through a real typing tool at full speed.
    const std::string command =
        "xdotool type --delay 0 '\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 \xeb\xa7\x90'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> typed;
    for (const std::string& line : reported())
        if (line.rfind("press ", 0) == 0)
            typed.push_back(line);
    EXPECT_EQ(typed, (std::vector<std::string>{"press '\xed\x95\x9c'", "press '\xea\xb5\xad'",
                                               "press '\xec\x96\xb4'", "press Key.space",
                                               "press '\xeb\xa7\x90'"}));
}

TEST_F(listener_test, follows_a_layout_change) {
    constexpr unsigned semicolon_key = 47; // the key right of L: ';' in US, 'ö' in German
    tap(semicolon_key);
    EXPECT_EQ(reported(), (std::vector<std::string>{"press ';'", "release ';'"}));

    std::string command = "setxkbmap -display " + server.name() + " de";
    ASSERT_EQ(std::system(command.c_str()), 0);

    tap(semicolon_key);
    key(keycode(XK_Shift_L), true);
    tap(semicolon_key);
    key(keycode(XK_Shift_L), false);
    unsigned alt_gr = keycode(XK_ISO_Level3_Shift);
    ASSERT_NE(alt_gr, 0u);
    key(alt_gr, true);
    tap(keycode(XK_q));
    key(alt_gr, false);
    const std::vector<std::string> expected = {
        "press '\xc3\xb6'",   "release '\xc3\xb6'",  "press Key.shift_l", "press '\xc3\x96'",
        "release '\xc3\x96'", "release Key.shift_l", "press Key.alt_gr",  "press '@'",
        "release '@'",        "release Key.alt_gr",
    };
    EXPECT_EQ(reported(), expected);
}

TEST_F(listener_test, flush_delivers_what_was_injected_just_before) {
    for (int i = 0; i < 60; ++i) {
        move(i, 2 * i);
        // The round trip makes sure the server has taken the move; over the bare root window it
        // still holds the recorded data back, so only the flush brings it now. (Without the
        // round trip a loaded server may not have read the request yet, and then the move is
        // rightly not part of what the flush promises.)
        XSync(dpy(), False);
        listener->flush();
        std::vector<std::string> lines = log.take();
        ASSERT_EQ(lines, std::vector<std::string>{"move " + std::to_string(i) + " " +
                                                  std::to_string(2 * i)})
            << "round " << i;
    }
}

TEST_F(listener_test, stamps_a_late_delivered_event_with_the_moment_it_happened) {
    move(1, 1);
    reported();
    for (int i = 0; i < 5; ++i) {
        // Over the bare root window nothing makes the server send recorded data, so this move
        // waits in the server until the flush.
        sleep_until(monotonic_now() + 0.05);
        double before = monotonic_now();
        move(100 + i, 100);
        XFlush(dpy());
        double after = monotonic_now();
        sleep_until(after + 0.2);
        listener->flush();
        std::lock_guard lock(log.mutex);
        ASSERT_EQ(log.times.size(), 1u);
        EXPECT_GE(log.times[0], before - 1e-3);
        EXPECT_LE(log.times[0], after + 5e-3)
            << "stamped " << (log.times[0] - after) * 1e3 << " ms after the injection";
        log.times.clear();
        log.lines.clear();
    }
}

TEST_F(listener_test, stops_promptly_while_input_arrives) {
    for (int i = 0; i < 5000; ++i)
        move(i % 500, 7);
    XFlush(dpy());
    double before = monotonic_now();
    listener.reset();
    // A hang here is the fault; the bound only keeps the test from waiting for ever.
    EXPECT_LT(monotonic_now() - before, 2.0);
}

TEST(listener_start, fails_without_a_display) {
    setenv("DISPLAY", ":65000", 1);
    EXPECT_THROW(x11::start_input_listener({}), std::runtime_error);
}

} // namespace
} // namespace keyloom
