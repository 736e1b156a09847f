// SPDX-License-Identifier: MIT
// Characters typed by the XTest synthesizer, read back the way most X programs read keys: by
// Xlib's own lookup through an input context (GTK's X backend and xterm do the same), not by
// xkbcommon, which reads some keysyms differently.

// gtest before the X headers: their macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "input/utf8.hpp"
#include "platform/clock.hpp"
#include "platform/input_synthesizer.hpp"
#include "platform/x11/x11_platform.hpp"
#include "tests/support/private_display.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <clocale>
#include <poll.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace keyloom {
namespace {

struct display_closer {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// A plain window with the focus that reads each key press with Xutf8LookupString.
class lookup_window {
public:
    explicit lookup_window(const std::string& name) : dpy_(XOpenDisplay(name.c_str())) {
        if (!dpy_)
            throw std::runtime_error("can't open " + name);
        Display* d = dpy_.get();
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask;
        win_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 200, 200, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
        XMapRaised(d, win_);
        XEvent ev;
        do
            XNextEvent(d, &ev);
        while (ev.type != MapNotify);
        XSetInputFocus(d, win_, RevertToParent, CurrentTime);
        // No input method server: Xlib's built-in one, which only looks keysyms up.
        XSetLocaleModifiers("@im=none");
        im_ = XOpenIM(d, nullptr, nullptr, nullptr);
        if (!im_)
            throw std::runtime_error("no input method");
        ic_ = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                        win_, XNFocusWindow, win_, nullptr);
        if (!ic_)
            throw std::runtime_error("no input context");
        XSync(d, False);
    }
    ~lookup_window() {
        XDestroyIC(ic_);
        XCloseIM(im_);
    }

    // The text of the key presses until `releases` releases have come, or five seconds.
    std::string read(int releases) {
        Display* d = dpy_.get();
        std::string text;
        const double give_up = monotonic_now() + 5;
        while (releases > 0 && monotonic_now() < give_up) {
            if (XPending(d) == 0) {
                pollfd p{ConnectionNumber(d), POLLIN, 0};
                poll(&p, 1, 50);
                continue;
            }
            XEvent ev;
            XNextEvent(d, &ev);
            // As every program must, so Xlib looks keys up in the keymap of now.
            if (ev.type == MappingNotify)
                XRefreshKeyboardMapping(&ev.xmapping);
            if (ev.type == KeyRelease)
                --releases;
            if (ev.type != KeyPress)
                continue;
            char buf[64];
            KeySym sym = NoSymbol;
            Status status = 0;
            const int n = Xutf8LookupString(ic_, &ev.xkey, buf, sizeof buf, &sym, &status);
            if (status == XLookupChars || status == XLookupBoth)
                text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    std::unique_ptr<Display, display_closer> dpy_;
    Window win_ = 0;
    XIM im_ = nullptr;
    XIC ic_ = nullptr;
};

std::string utf8(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

TEST(xlib_lookup, every_character_arrives_as_itself) {
    testing::private_display xvfb;
    setenv("DISPLAY", xvfb.name().c_str(), 1);
    const char* old_locale = std::setlocale(LC_CTYPE, nullptr);
    const std::string restore = old_locale ? old_locale : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    {
        lookup_window window(xvfb.name());
        const std::unique_ptr<keyboard_controller> keyboard = x11::make_keyboard_controller();
        struct char_case {
            const char* name;
            char32_t c;
        };
        const char_case cases[] = {
            {"a key of the layout", U'q'},
            {"compatibility jamo kiyeok", U'\u3131'},
            {"compatibility jamo nieun", U'\u3134'},
            {"compatibility jamo hieuh", U'\u314e'},
            {"compatibility jamo a", U'\u314f'},
            {"a Hangul syllable", U'\ud55c'},
            {"a Latin-1 letter the US layout lacks", U'\u00e4'},
            {"a CJK character", U'\u4e2d'},
            {"Cyrillic", U'\u0436'},
            {"beyond U+FFFF", U'\U0001d11e'},
        };
        // This window misses the keymap change of the very first keycode borrowed after it
        // started (xterm, tested end to end, doesn't): one borrowed character goes first.
        keyboard->press(key::character(U'\u00e9'));
        keyboard->release(key::character(U'\u00e9'));
        window.read(1);
        for (const char_case& c : cases) {
            SCOPED_TRACE(c.name);
            keyboard->press(key::character(c.c));
            keyboard->release(key::character(c.c));
            EXPECT_EQ(window.read(1), utf8(c.c));
        }
        keyboard->restore();
    }
    std::setlocale(LC_CTYPE, restore.c_str());
}

} // namespace
} // namespace keyloom
