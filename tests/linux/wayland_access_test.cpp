// SPDX-License-Identifier: MIT
// The Wayland adapters where the kernel's input devices can't be had (as on this machine, and
// for a user the udev rule or the input group doesn't reach): they are made all the same, say
// what is missing, and refuse to inject rather than end the program.
#include "platform/wayland/wayland_platform.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

namespace keyloom::wayland {
namespace {

TEST(WaylandAccess, WithoutUinputReplaysFailAndTheProblemIsNamed) {
    if (access("/dev/uinput", W_OK) == 0)
        GTEST_SKIP() << "this machine lets the tests use /dev/uinput";
    std::unique_ptr<keyboard_controller> keyboard;
    ASSERT_NO_THROW(keyboard = make_keyboard_controller());
    // A replay that can't inject ends at its first record; it doesn't skip them one by one.
    EXPECT_THROW(keyboard->press(key::character(U'a')), std::runtime_error);
    try {
        keyboard->press(key::named(named_key::enter));
        ADD_FAILURE() << "a key was pressed without /dev/uinput";
    } catch (const key_refused&) {
        ADD_FAILURE() << "refused as a key, which would only skip its record";
    } catch (const std::runtime_error&) {
    }
    EXPECT_NO_THROW(keyboard->release(key::named(named_key::enter)));
    EXPECT_NO_THROW(keyboard->restore());
    EXPECT_EQ(platform_problems(), std::vector<error>{error::no_uinput});

    const std::unique_ptr<mouse_controller> mouse = make_mouse_controller();
    EXPECT_THROW(mouse->set_position(std::int64_t{10}, std::int64_t{10}), std::runtime_error);
    EXPECT_THROW(mouse->press(left_button), std::runtime_error);
}

TEST(WaylandAccess, TheListenerStartsWithoutKeyboardsToRead) {
    std::unique_ptr<input_listener> listener;
    ASSERT_NO_THROW(listener = start_input_listener({}));
    listener->flush();
    listener.reset();
}

} // namespace
} // namespace keyloom::wayland
