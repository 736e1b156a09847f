// SPDX-License-Identifier: MIT
// The XTest synthesizer against a private Xvfb, read back by an ordinary client window that
// covers the screen and holds the focus, the way a program being replayed into sees the input.

// gtest before the X headers: their macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "platform/input_synthesizer.hpp"
#include "platform/x11/x11_platform.hpp"
#include "tests/support/private_display.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace keyloom {
namespace {

struct seen_event {
    int type = 0;
    unsigned detail = 0; // keycode or button
    int x = 0, y = 0;    // root position
    unsigned state = 0;
    KeySym keysym = NoSymbol; // keys, looked up in the keymap of that moment
    char32_t character = 0;
};

struct display_closer {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
struct keymap_freer {
    void operator()(XkbDescPtr d) const { XkbFreeKeyboard(d, 0, True); }
};

class receiver {
public:
    explicit receiver(const std::string& name) : dpy_(XOpenDisplay(name.c_str())) {
        if (!dpy_)
            throw std::runtime_error("can't open " + name);
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        XkbQueryExtension(dpy(), &opcode, &xkb_event_, &error, &major, &minor);
        unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(dpy(), XkbUseCoreKbd, mask, mask);
        load_keymap();

        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                           PointerMotionMask | StructureNotifyMask;
        Window root = DefaultRootWindow(dpy());
        win_ = XCreateWindow(dpy(), root, 0, 0, DisplayWidth(dpy(), 0), DisplayHeight(dpy(), 0), 0,
                             CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWEventMask, &attrs);
        XMapRaised(dpy(), win_);
        XEvent ev;
        do
            XNextEvent(dpy(), &ev);
        while (ev.type != MapNotify);
        XSetInputFocus(dpy(), win_, RevertToParent, CurrentTime);
        XSync(dpy(), False);
    }

    Display* dpy() const { return dpy_.get(); }

    // Reads events until `done` holds; false after five seconds without it.
    bool wait_for(const std::function<bool(const std::vector<seen_event>&)>& done) {
        double give_up = monotonic_now() + 5;
        while (!done(events)) {
            if (XPending(dpy()) == 0) {
                pollfd p{ConnectionNumber(dpy()), POLLIN, 0};
                int left_ms = static_cast<int>((give_up - monotonic_now()) * 1000);
                if (left_ms <= 0)
                    return false;
                poll(&p, 1, std::min(left_ms, 50));
                continue;
            }
            XEvent ev;
            XNextEvent(dpy(), &ev);
            take(ev);
        }
        return true;
    }

    // Reads until `count` events of `type` have arrived since the last clear().
    bool wait_count(int type, std::size_t count) {
        return wait_for(
            [&](const std::vector<seen_event>& e) { return of_type(e, type) >= count; });
    }

    static std::size_t of_type(const std::vector<seen_event>& e, int type) {
        return static_cast<std::size_t>(
            std::count_if(e.begin(), e.end(), [&](const seen_event& s) { return s.type == type; }));
    }

    // The characters of the key presses, modifiers (which make none) left out.
    std::u32string typed() const {
        std::u32string out;
        for (const seen_event& e : events)
            if (e.type == KeyPress && e.character != 0)
                out += e.character;
        return out;
    }

    std::vector<unsigned> details(int type) const {
        std::vector<unsigned> out;
        for (const seen_event& e : events)
            if (e.type == type)
                out.push_back(e.detail);
        return out;
    }

    std::array<char, 32> keys_down() {
        std::array<char, 32> down{};
        XQueryKeymap(dpy(), down.data());
        return down;
    }

    KeyCode keycode(KeySym sym) { return XKeysymToKeycode(dpy(), sym); }

    // The keycode of the last key press that typed `c`, or 0.
    unsigned press_keycode(char32_t c) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->type == KeyPress && it->character == c)
                return it->detail;
        return 0;
    }

    // Takes in what the server still sends after a short while: the events that would follow
    // the last ones awaited.
    void settle() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XSync(dpy(), False);
        while (XPending(dpy()) > 0) {
            XEvent ev;
            XNextEvent(dpy(), &ev);
            take(ev);
        }
    }

    bool is_down(KeyCode code) { return (keys_down()[code / 8] >> (code % 8)) & 1; }

    bool nothing_down() {
        auto down = keys_down();
        Window r, c;
        int rx, ry, wx, wy;
        unsigned mask = 0;
        XQueryPointer(dpy(), DefaultRootWindow(dpy()), &r, &c, &rx, &ry, &wx, &wy, &mask);
        return std::all_of(down.begin(), down.end(), [](char b) { return b == 0; }) &&
               (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) == 0;
    }

    // The server may still be working through the synthesizer's last requests.
    bool eventually_nothing_down() {
        double give_up = monotonic_now() + 5;
        while (!nothing_down()) {
            if (monotonic_now() > give_up)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::vector<seen_event> events;

private:
    void load_keymap() {
        keymap_.reset(XkbGetMap(dpy(), XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
    }

    void take(const XEvent& ev) {
        if (ev.type == xkb_event_) {
            // The keymap changes in the stream's own order, so each key is named by the
            // keymap it was typed with.
            load_keymap();
            return;
        }
        seen_event s;
        s.type = ev.type;
        switch (ev.type) {
        case KeyPress:
        case KeyRelease: {
            s.detail = ev.xkey.keycode;
            s.state = ev.xkey.state;
            unsigned mods = 0;
            KeySym sym = NoSymbol;
            XkbTranslateKeyCode(keymap_.get(), static_cast<KeyCode>(ev.xkey.keycode), ev.xkey.state,
                                &mods, &sym);
            s.keysym = sym;
            s.character = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
            break;
        }
        case ButtonPress:
        case ButtonRelease:
            s.detail = ev.xbutton.button;
            s.x = ev.xbutton.x_root;
            s.y = ev.xbutton.y_root;
            break;
        case MotionNotify:
            s.x = ev.xmotion.x_root;
            s.y = ev.xmotion.y_root;
            break;
        default:
            return;
        }
        events.push_back(s);
    }

    std::unique_ptr<Display, display_closer> dpy_;
    std::unique_ptr<XkbDescRec, keymap_freer> keymap_;
    int xkb_event_ = 0;
    Window win_ = 0;
};

class synthesizer_test : public ::testing::Test {
protected:
    void SetUp() override {
        // The synthesizer opens the display it is told to; this one is the test's own.
        setenv("DISPLAY", xvfb.name().c_str(), 1);
        in = std::make_unique<receiver>(xvfb.name());
        mouse = x11::make_mouse_controller();
        keyboard = x11::make_keyboard_controller();
    }

    void set_layout(const std::string& layout) {
        std::string command = "setxkbmap -display " + xvfb.name() + " " + layout;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    void type(const std::u32string& text) {
        for (char32_t c : text) {
            keyboard->press(key::character(c));
            keyboard->release(key::character(c));
        }
    }

    // Types `text` and reads back what arrived, once the last key's release is in.
    std::u32string typed_back(const std::u32string& text) {
        in->events.clear();
        type(text);
        EXPECT_TRUE(in->wait_for([&](const std::vector<seen_event>& e) {
            return std::count_if(e.begin(), e.end(), [](const seen_event& s) {
                       return s.type == KeyRelease && s.character != 0;
                   }) >= static_cast<std::ptrdiff_t>(text.size());
        }));
        return in->typed();
    }

    testing::private_display xvfb;
    std::unique_ptr<receiver> in;
    std::unique_ptr<mouse_controller> mouse;
    std::unique_ptr<keyboard_controller> keyboard;
};

TEST_F(synthesizer_test, pointer_lands_on_the_rounded_position_and_off_screen_clamps_to_the_edge) {
    struct step {
        number x, y;
        int want_x, want_y;
    };
    const std::vector<step> steps = {
        {std::int64_t{10}, std::int64_t{20}, 10, 20},
        {std::int64_t{1279}, std::int64_t{799}, 1279, 799},
        {100.4, 200.6, 100, 201},
        {-0.6, 3.5, 0, 4},                                       // -1 is off the screen
        {std::int64_t{65536 + 300}, std::int64_t{50}, 1279, 50}, // not wrapped to 300
        {std::int64_t{0}, std::int64_t{0}, 0, 0},
    };
    for (const step& s : steps)
        mouse->set_position(s.x, s.y);
    ASSERT_TRUE(in->wait_count(MotionNotify, steps.size()));
    ASSERT_EQ(in->events.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(in->events[i].x, steps[i].want_x) << "step " << i;
        EXPECT_EQ(in->events[i].y, steps[i].want_y) << "step " << i;
    }
    EXPECT_THROW(mouse->set_position(std::numeric_limits<double>::quiet_NaN(), 1.0),
                 std::invalid_argument);
}

TEST_F(synthesizer_test, buttons_go_down_and_up_where_the_pointer_is) {
    mouse->set_position(std::int64_t{300}, std::int64_t{400});
    mouse->press(left_button);
    mouse->release(left_button);
    mouse->press(right_button);
    mouse->release(right_button);
    // The middle and side buttons by their core numbers; a numbered one by its number, and
    // ones the pointer doesn't have (Xvfb's has 10 buttons) or no pointer can have as the
    // right button: the server would refuse them.
    const mouse_button others[] = {{button_kind::middle, 0}, {button_kind::x1, 0},
                                   {button_kind::x2, 0},     {button_kind::other, 10},
                                   {button_kind::other, 11}, {button_kind::other, 255},
                                   {button_kind::other, 0},  {button_kind::other, 256}};
    for (const mouse_button& b : others) {
        mouse->press(b);
        mouse->release(b);
    }
    const std::vector<unsigned> want = {1, 3, 2, 8, 9, 10, 3, 3, 3, 3};
    ASSERT_TRUE(in->wait_count(ButtonRelease, want.size()));
    EXPECT_EQ(in->details(ButtonPress), want);
    EXPECT_EQ(in->details(ButtonRelease), want);
    for (const seen_event& e : in->events) {
        if (e.type == ButtonPress) {
            EXPECT_EQ(e.x, 300);
            EXPECT_EQ(e.y, 400);
        }
    }
    EXPECT_TRUE(in->eventually_nothing_down());
}

TEST_F(synthesizer_test, scroll_turns_into_wheel_clicks_of_the_right_buttons) {
    struct amount {
        number dx, dy;
    };
    const std::vector<amount> amounts = {
        {std::int64_t{0}, std::int64_t{1}},  // up: 4
        {std::int64_t{0}, std::int64_t{-2}}, // down twice: 5 5
        {std::int64_t{-1}, std::int64_t{0}}, // left: 6
        {std::int64_t{1}, std::int64_t{0}},  // right: 7
        {0.0, 0.5},                          // half a click waits for the other half
        {0.0, 0.5},                          // 4
        {2.0, -1.0},                         // 5, then 7 7
    };
    const std::vector<unsigned> want = {4, 5, 5, 6, 7, 4, 5, 7, 7};
    for (const amount& a : amounts)
        mouse->scroll(a.dx, a.dy);
    ASSERT_TRUE(in->wait_count(ButtonRelease, want.size()));
    EXPECT_EQ(in->details(ButtonPress), want);
    EXPECT_EQ(in->details(ButtonRelease), want);
}

TEST_F(synthesizer_test, characters_come_out_exactly_in_two_layouts) {
    const std::u32string text = U"aA\u00f6\ud55c\u20ac"; // a A ö 한 €
    EXPECT_EQ(typed_back(text), text);
    EXPECT_TRUE(in->eventually_nothing_down());

    set_layout("de");
    EXPECT_EQ(typed_back(text + U"yz"), text + U"yz");
    // On the German layout ö and € are keys of the layout (€ with AltGr), not borrowed ones.
    EXPECT_EQ(in->press_keycode(U'\u00f6'), in->keycode(XK_odiaeresis));
    EXPECT_EQ(in->press_keycode(U'\u20ac'), in->keycode(XK_e));
    EXPECT_TRUE(in->eventually_nothing_down());
}

TEST_F(synthesizer_test,
       modifiers_held_by_earlier_records_stay_held_and_dont_change_the_character) {
    const KeyCode shift = in->keycode(XK_Shift_L);
    keyboard->press(key::named(named_key::shift_l));
    EXPECT_EQ(typed_back(U"aA1!"), U"aA1!");
    EXPECT_TRUE(in->is_down(shift));
    keyboard->release(key::named(named_key::shift_l));

    // Control doesn't change a character; it stays down, so the program sees Ctrl+c.
    keyboard->press(key::named(named_key::ctrl_l));
    EXPECT_EQ(typed_back(U"c"), U"c");
    auto c_press = std::find_if(in->events.begin(), in->events.end(), [](const seen_event& e) {
        return e.type == KeyPress && e.character;
    });
    ASSERT_NE(c_press, in->events.end());
    EXPECT_TRUE(c_press->state & ControlMask);
    keyboard->release(key::named(named_key::ctrl_l));
    EXPECT_TRUE(in->eventually_nothing_down());
}

TEST_F(synthesizer_test, named_keys_press_their_own_keysyms) {
    struct named_case {
        named_key name;
        KeySym want;
    };
    const std::vector<named_case> cases = {
        {named_key::f12, XK_F12},
        {named_key::ctrl_l, XK_Control_L},
        {named_key::enter, XK_Return},
        {named_key::shift_r, XK_Shift_R},
        {named_key::f13, XK_F13}, // not on this keymap: typed through a borrowed keycode
        // The Korean keyboard's keys, on a US keymap borrowed too, as a macro recorded on
        // Windows or a Korean layout replays them here.
        {named_key::hangul, XK_Hangul},
        {named_key::hanja, XK_Hangul_Hanja},
    };
    for (const named_case& c : cases) {
        in->events.clear();
        keyboard->press(key::named(c.name));
        keyboard->release(key::named(c.name));
        ASSERT_TRUE(in->wait_count(KeyRelease, 1));
        ASSERT_EQ(in->events.size(), 2u);
        EXPECT_EQ(in->events[0].keysym, c.want);
        EXPECT_EQ(in->events[1].detail, in->events[0].detail);
    }
    // A keysym number goes the way of a character.
    in->events.clear();
    EXPECT_NO_THROW(keyboard->press(key::code(XK_dead_acute)));
    EXPECT_NO_THROW(keyboard->release(key::code(XK_dead_acute)));
    // An older file's Hangul key, stored by its keysym, is that key still.
    EXPECT_NO_THROW(keyboard->press(key::code(XK_Hangul)));
    EXPECT_NO_THROW(keyboard->release(key::code(XK_Hangul)));
    EXPECT_THROW(keyboard->press(key::code(0)), key_refused);
    EXPECT_THROW(keyboard->press(key::character(0xd800)), key_refused); // a lone surrogate
    ASSERT_TRUE(in->wait_count(KeyRelease, 2));
    ASSERT_EQ(in->events.size(), 4u);
    EXPECT_EQ(in->events[0].keysym, static_cast<KeySym>(XK_dead_acute));
    EXPECT_EQ(in->events[2].keysym, static_cast<KeySym>(XK_Hangul));
    EXPECT_TRUE(in->eventually_nothing_down());
}

// Every keycode's symbols, as another client sees them.
std::vector<KeySym> keymap_of(const std::string& display_name) {
    const std::unique_ptr<Display, display_closer> d(XOpenDisplay(display_name.c_str()));
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d.get(), &min, &max);
    KeySym* syms = XGetKeyboardMapping(d.get(), static_cast<KeyCode>(min), max - min + 1, &per);
    std::vector<KeySym> out(syms, syms + (max - min + 1) * per);
    XFree(syms);
    return out;
}

TEST_F(synthesizer_test, key_texts_only_type_and_never_reach_the_servers_own_actions) {
    const std::vector<KeySym> before = keymap_of(xvfb.name());
    struct refused_case {
        const char* name;
        std::uint32_t keysym;
    };
    const refused_case cases[] = {
        {"Terminate_Server (ends the server)", XK_Terminate_Server},
        {"Pointer_EnableKeys (Shift+Num Lock here: turns MouseKeys on)", XK_Pointer_EnableKeys},
        {"Pointer_Button1 (MouseKeys' click)", XK_Pointer_Button1},
        {"XF86Switch_VT_1 (Ctrl+Alt+F1 here)", 0x1008fe01},
        {"XF86Ungrab", 0x1008fe20},
        {"XF86ClearGrab", 0x1008fe21},
        {"XF86Next_VMode", 0x1008fe22},
        {"AccessX_Enable", XK_AccessX_Enable},
        {"MouseKeys_Enable", XK_MouseKeys_Enable},
        {"StickyKeys_Enable", XK_StickyKeys_Enable},
        {"ISO_Next_Group: no character, not on this layout, so not borrowed", XK_ISO_Next_Group},
    };
    in->events.clear();
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(keyboard->press(key::code(c.keysym)), key_refused);
        // Its release is refused as well, or goes nowhere: nothing of it is down.
        try {
            keyboard->release(key::code(c.keysym));
        } catch (const key_refused&) {
        }
    }
    // The server is still there and answers; nothing of the above reached it.
    XkbDescPtr controls = XkbGetMap(in->dpy(), 0, XkbUseCoreKbd);
    ASSERT_NE(controls, nullptr);
    ASSERT_EQ(XkbGetControls(in->dpy(), XkbAllControlsMask, controls), Success);
    EXPECT_EQ(controls->ctrls->enabled_ctrls &
                  (XkbMouseKeysMask | XkbAccessXKeysMask | XkbStickyKeysMask | XkbSlowKeysMask),
              0u);
    XkbFreeKeyboard(controls, XkbAllComponentsMask, True);
    EXPECT_EQ(keymap_of(xvfb.name()), before);
    EXPECT_EQ(in->events.size(), 0u);
    // Characters the layout lacks still type through borrowed keycodes, and the layout's own
    // keys that carry no server action still press.
    EXPECT_EQ(typed_back(U"\u00e9\u4e2d"), U"\u00e9\u4e2d");
    keyboard->restore();
    EXPECT_EQ(keymap_of(xvfb.name()), before);
    EXPECT_TRUE(in->eventually_nothing_down());
}

TEST_F(synthesizer_test, modifiers_and_locks_set_by_another_client_are_followed) {
    EXPECT_EQ(typed_back(U"a"), U"a");
    // As if the user held Shift on the real keyboard, then turned Caps Lock on.
    const std::unique_ptr<Display, display_closer> user(XOpenDisplay(xvfb.name().c_str()));
    const auto press = [&](KeySym sym, bool down) {
        XTestFakeKeyEvent(user.get(), XKeysymToKeycode(user.get(), sym), down, CurrentTime);
        XSync(user.get(), False);
    };
    press(XK_Shift_L, true);
    EXPECT_EQ(typed_back(U"a1A!"), U"a1A!");
    press(XK_Shift_L, false);
    press(XK_Caps_Lock, true);
    press(XK_Caps_Lock, false);
    EXPECT_EQ(typed_back(U"aA1"), U"aA1");
    press(XK_Caps_Lock, true);
    press(XK_Caps_Lock, false);
    EXPECT_EQ(typed_back(U"aA"), U"aA");
}

TEST_F(synthesizer_test, borrowed_keycodes_go_back_soon_after_their_last_use_and_on_restore) {
    const std::vector<KeySym> before = keymap_of(xvfb.name());
    EXPECT_EQ(typed_back(U"\u00e9"), U"\u00e9"); // é: not on the US layout
    EXPECT_NE(keymap_of(xvfb.name()), before);
    // No key follows; the keycode still goes back within two seconds.
    const double typed = monotonic_now();
    while (keymap_of(xvfb.name()) != before && monotonic_now() < typed + 5)
        sleep_until(monotonic_now() + 0.05);
    EXPECT_EQ(keymap_of(xvfb.name()), before);
    EXPECT_LT(monotonic_now() - typed, 2.0);

    // At the end of the program every borrowed keycode goes back at once, held ones released.
    keyboard->press(key::character(U'\ud55c'));
    EXPECT_NE(keymap_of(xvfb.name()), before);
    keyboard->restore();
    EXPECT_EQ(keymap_of(xvfb.name()), before);
    EXPECT_TRUE(in->eventually_nothing_down());
}

TEST_F(synthesizer_test, a_release_sends_only_its_key) {
    // On the German layout @ is AltGr+q and A is Shift+a: their presses need a modifier around
    // them, their releases none.
    set_layout("de");
    for (char32_t c : {U'@', U'A', U'\u00e9'}) {
        keyboard->press(key::character(c));
        ASSERT_TRUE(in->wait_count(KeyPress, 1));
        ASSERT_TRUE(in->wait_for([&](const std::vector<seen_event>& e) {
            return std::any_of(e.begin(), e.end(),
                               [&](const seen_event& s) { return s.character == c; });
        }));
        const unsigned code = in->press_keycode(c);
        // Whatever came with the press is in before the release goes out.
        in->settle();
        in->events.clear();
        keyboard->release(key::character(c));
        ASSERT_TRUE(in->wait_count(KeyRelease, 1));
        in->settle();
        ASSERT_EQ(in->events.size(), 1u) << "character U+" << std::hex << unsigned(c);
        EXPECT_EQ(in->events[0].type, KeyRelease);
        EXPECT_EQ(in->events[0].detail, code);
    }
    EXPECT_TRUE(in->eventually_nothing_down());
}

TEST_F(synthesizer_test, a_release_lifts_the_keycode_its_press_went_to) {
    // z and y swap places between the two layouts.
    const KeyCode us_z = in->keycode(XK_z);
    keyboard->press(key::character(U'z'));
    keyboard->press(key::character(U'\u00f6')); // borrowed on the US layout
    set_layout("de");
    keyboard->release(key::character(U'z'));
    keyboard->release(key::character(U'\u00f6'));
    ASSERT_TRUE(in->wait_count(KeyRelease, 2));
    std::vector<unsigned> pressed = in->details(KeyPress);
    ASSERT_EQ(pressed.size(), 2u);
    EXPECT_EQ(pressed.front(), us_z);
    EXPECT_EQ(in->details(KeyRelease), pressed);
    EXPECT_TRUE(in->eventually_nothing_down());
}

TEST_F(synthesizer_test, many_threads_at_once_leave_nothing_held) {
    // More distinct odd characters than the keymap has spare keycodes, so that borrowed
    // keycodes are also taken over while other threads type.
    const std::u32string odd = U"\u00f6\u00e4\u00fc\u00df\u00e9\u00e8\u00f1\u00e7\u0142\u0151"
                               U"\u03b1\u03b2\u03b3\u03b4\u0436\u0444\u05d0\u0628\u4e2d\u6587"
                               U"\ud55c\uae00\u20ac\u00a3";
    constexpr int threads = 6;
    constexpr int rounds = 60;
    std::atomic<int> failures{0};
    std::atomic<int> running{threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            try {
                for (int i = 0; i < rounds; ++i) {
                    mouse->set_position(std::int64_t{10 + t * 100 + i}, std::int64_t{10 + i});
                    mouse->press(t % 2 ? left_button : right_button);
                    mouse->release(t % 2 ? left_button : right_button);
                    mouse->scroll(std::int64_t{0}, std::int64_t{t % 2 ? 1 : -1});
                    keyboard->press(key::named(named_key::shift_l));
                    keyboard->press(key::character(U'a' + static_cast<char32_t>(t)));
                    keyboard->release(key::character(U'a' + static_cast<char32_t>(t)));
                    keyboard->release(key::named(named_key::shift_l));
                    char32_t c = odd[static_cast<std::size_t>(t * 7 + i) % odd.size()];
                    keyboard->press(key::character(c));
                    keyboard->release(key::character(c));
                }
            } catch (const std::exception&) {
                failures.fetch_add(1, std::memory_order_relaxed);
            }
            running.fetch_sub(1, std::memory_order_release);
        });
    }
    // Keep reading meanwhile, as a real client would.
    in->wait_for([&](const std::vector<seen_event>&) {
        return running.load(std::memory_order_acquire) == 0;
    });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(failures.load(std::memory_order_relaxed), 0);
    keyboard.reset();
    mouse.reset();
    EXPECT_TRUE(in->eventually_nothing_down());
}

} // namespace
} // namespace keyloom
