// SPDX-License-Identifier: MIT
// The X error handlers of Keyloom's own connections, in a process without a toolkit: a refused
// request is noted for its connection and the process lives; other connections keep the
// handler they had; the server going away ends the process with status 1.

// gtest before the X headers: their macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "platform/x11/x_errors.hpp"
#include "tests/support/private_display.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace keyloom {
namespace {

struct display_closer {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// The pointer has 10 buttons: the server refuses button 200 with BadValue.
void refused_request(Display* d) {
    XTestFakeButtonEvent(d, 200, True, CurrentTime);
    XSync(d, False);
}

// Stands for the toolkit's handler (Qt puts one of its own in place when it starts).
std::vector<int> toolkit_saw;
int toolkit_handler(Display*, XErrorEvent* e) {
    toolkit_saw.push_back(e->error_code);
    return 0;
}

class x_errors_test : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("DISPLAY", xvfb.name().c_str(), 1);
        toolkit_saw.clear();
    }

    testing::private_display xvfb;
};

TEST_F(x_errors_test, a_refused_request_is_noted_for_its_own_connection_once) {
    const own_display_ptr first = open_own_display();
    const own_display_ptr second = open_own_display();
    ASSERT_TRUE(first && second);
    refused_request(first.get());
    EXPECT_EQ(take_x_error(second.get()), 0);
    EXPECT_EQ(take_x_error(first.get()), BadValue);
    EXPECT_EQ(take_x_error(first.get()), 0);
    // The first error is the one told, until it is taken.
    XTestFakeButtonEvent(first.get(), 200, True, CurrentTime);
    XDestroyWindow(first.get(), 0x1fffffff); // no such window: BadWindow
    XSync(first.get(), False);
    EXPECT_EQ(take_x_error(first.get()), BadValue);
    EXPECT_EQ(take_x_error(first.get()), 0);
    // Still connected and answering.
    EXPECT_GT(XGetPointerMapping(first.get(), nullptr, 0), 0);
}

TEST_F(x_errors_test, other_connections_keep_the_handler_a_toolkit_put_in_after_ours) {
    install_x_error_handlers();
    XSetErrorHandler(toolkit_handler);
    // The listener opens its connections once the window (and its toolkit) exists.
    const own_display_ptr own = open_own_display();
    const std::unique_ptr<Display, display_closer> toolkit(XOpenDisplay(nullptr));
    ASSERT_TRUE(own && toolkit);
    refused_request(toolkit.get());
    refused_request(own.get());
    EXPECT_EQ(toolkit_saw, std::vector<int>{BadValue});
    EXPECT_EQ(take_x_error(own.get()), BadValue);
    EXPECT_EQ(take_x_error(toolkit.get()), 0);
}

TEST(x_errors_death_test, the_server_going_away_ends_the_process_with_status_1_and_says_so) {
    EXPECT_EXIT(
        {
            auto xvfb = std::make_unique<testing::private_display>();
            setenv("DISPLAY", xvfb->name().c_str(), 1);
            const own_display_ptr own = open_own_display();
            xvfb.reset(); // ends the server and waits for it
            XSync(own.get(), False);
        },
        // Xvfb writes to the same stderr.
        ::testing::ExitedWithCode(1), "keyloom: the X display is gone\n$");
}

} // namespace
} // namespace keyloom
