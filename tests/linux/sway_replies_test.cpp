// SPDX-License-Identifier: MIT
#include "platform/wayland/sway_replies.hpp"

#include <gtest/gtest.h>

namespace keyloom::wayland {
namespace {

// The middle output is inactive and has a zero rect, so only the first and third come back, in the
// order the reply lists them.
TEST(SwayReplies, OutputsAreTheActiveOnes) {
    const char* reply = R"([
        {"name": "Virtual-1", "active": true, "rect": {"x": 0, "y": 0, "width": 1280, "height": 800}},
        {"name": "HDMI-A-1", "active": false, "rect": {"x": 0, "y": 0, "width": 0, "height": 0}},
        {"name": "DP-1", "active": true, "rect": {"x": 1280, "y": 100, "width": 1920, "height": 1080}}
    ])";
    // Each rect is written with the reply's x, y, width and height in that order, e.g. DP-1 as
    // 1280, 100, 1920, 1080.
    const std::vector<desktop_rect> expected{{0, 0, 1280, 800}, {1280, 100, 1920, 1080}};
    EXPECT_EQ(outputs_from_reply(reply), expected);
    // A reply that is not JSON gives an empty list, not an exception.
    EXPECT_TRUE(outputs_from_reply("not json").empty());
}

// The reply has a keyboard, a tablet that is a pointer but has no acceleration fields, and two
// mice with different profiles and speeds.
TEST(SwayReplies, TheMousesAcceleration) {
    const char* reply = R"([
        {"identifier": "1:1:AT_Translated_Set_2_keyboard", "type": "keyboard",
         "libinput": {"send_events": "enabled"}},
        {"identifier": "4617:19202:Keyloom_Test_Tablet", "type": "pointer",
         "libinput": {"send_events": "enabled"}},
        {"identifier": "4617:19203:Keyloom_Test_Mouse", "type": "pointer",
         "libinput": {"accel_speed": 0.25, "accel_profile": "adaptive"}},
        {"identifier": "1133:49271:Other_Mouse", "type": "pointer",
         "libinput": {"accel_speed": -0.5, "accel_profile": "flat"}}
    ])";
    // A named identifier selects that device even though another accelerated pointer comes first
    // in the reply.
    const auto named = accel_from_reply(reply, "1133:49271:Other_Mouse");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->profile, accel_profile::flat);
    EXPECT_EQ(named->speed, -0.5);
    // None named: the first pointer that is accelerated at all (not the tablet).
    const auto any = accel_from_reply(reply, "");
    ASSERT_TRUE(any);
    EXPECT_EQ(any->profile, accel_profile::adaptive);
    EXPECT_EQ(any->speed, 0.25);
    // Naming the tablet gives nothing: it has no acceleration settings, and a named device is not
    // replaced by another pointer.
    EXPECT_FALSE(accel_from_reply(reply, "4617:19202:Keyloom_Test_Tablet"));
    // The identifier is vendor and product in decimal plus the name with spaces as underscores:
    // 0x1209 is 4617 and 0x4B03 is 19203.
    EXPECT_EQ(sway_input_identifier(0x1209, 0x4B03, "Keyloom Test Mouse"),
              "4617:19203:Keyloom_Test_Mouse");
}

TEST(SwayReplies, TheLayoutKeyloomsKeyboardTypesIn) {
    const char* reply = R"json([
        {"identifier": "4617:19203:Keyloom_Test_Mouse", "type": "pointer"},
        {"identifier": "1:1:AT_Translated_Set_2_keyboard", "type": "keyboard",
         "xkb_layout_names": ["English (US)", "Russian"], "xkb_active_layout_index": 1},
        {"identifier": "4617:19276:Keyloom_virtual_keyboard", "type": "keyboard",
         "xkb_layout_names": ["English (US)", "Russian"], "xkb_active_layout_index": 0}
    ])json";
    // The listed device's own index wins: it gives 0, although the other keyboard is on layout 1.
    EXPECT_EQ(active_layout_from_reply(reply, "4617:19276:Keyloom_virtual_keyboard"), 0u);
    // Not listed yet: the seat's other keyboard tells it.
    EXPECT_EQ(active_layout_from_reply(reply, "4617:19276:Other"), 1u);
    // A keyboard without layout fields gives no index, and so does JSON that does not parse.
    EXPECT_EQ(active_layout_from_reply(R"([{"type": "keyboard"}])", "x"), std::nullopt);
    EXPECT_EQ(active_layout_from_reply("{", "x"), std::nullopt);
    // 0x4b4c is 19276, which matches the virtual keyboard's identifier in the reply above.
    EXPECT_EQ(sway_input_identifier(0x1209, 0x4b4c, "Keyloom virtual keyboard"),
              "4617:19276:Keyloom_virtual_keyboard");

    // Success needs at least one entry, and every entry must have "success" true.
    EXPECT_TRUE(commands_succeeded(R"([{"success": true}])"));
    // A single failing command makes the whole reply count as failed.
    EXPECT_FALSE(commands_succeeded(R"([{"success": true}, {"success": false, "error": "x"}])"));
    // An empty array and an empty string both count as failure, not as nothing having failed.
    EXPECT_FALSE(commands_succeeded("[]"));
    EXPECT_FALSE(commands_succeeded(""));
}

TEST(SwayReplies, TheWindowOfTheProcess) {
    // The content is the container's rect moved by the window's place within it (the border
    // and title bar sway draws).
    const char* reply =
        R"({"id": 1, "type": "root", "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
        "nodes": [{"id": 3, "type": "output", "nodes": [{"id": 4, "type": "workspace",
            "nodes": [{"id": 7, "pid": 300, "name": "foot", "rect": {"x": 0, "y": 0, "width": 640, "height": 800},
                       "window_rect": {"x": 0, "y": 0, "width": 640, "height": 800}}],
            "floating_nodes": [
                {"id": 9, "pid": 400, "name": "Keyloom", "rect": {"x": 68, "y": 365, "width": 504, "height": 427},
                 "window_rect": {"x": 2, "y": 25, "width": 500, "height": 400}},
                {"id": 10, "pid": 400, "name": "설정", "rect": {"x": 300, "y": 300, "width": 204, "height": 127},
                 "window_rect": {"x": 2, "y": 25, "width": 200, "height": 100}}]}]}]})";
    // Worked numbers: container at 68, 365 plus window_rect offset 2, 25 gives 70, 390, with
    // window_rect's own size of 500 by 400.
    const auto main = window_from_reply(reply, 400, "Keyloom");
    ASSERT_TRUE(main);
    EXPECT_EQ(*main, (desktop_rect{70, 390, 500, 400}));
    // Several windows belong to pid 400, so the title chooses between them: 300 + 2 and 300 + 25
    // give 302, 325.
    const auto dialog = window_from_reply(reply, 400, "설정");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(*dialog, (desktop_rect{302, 325, 200, 100}));
    // A title not found: the process's first window.
    EXPECT_EQ(window_from_reply(reply, 400, "gone"), main);
    // No window has pid 500, so the title alone finds nothing.
    EXPECT_FALSE(window_from_reply(reply, 500, "Keyloom"));
}

} // namespace
} // namespace keyloom::wayland
