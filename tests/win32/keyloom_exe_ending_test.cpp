// SPDX-License-Identifier: MIT
// The real keyloom.exe told that the session ends while a replay holds keys and a button: it
// lets go of all of them before it answers, then ends.
#include "platform/win32/control_ids.hpp"
#include "tests/win32/support/desktop.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace keyloom {
namespace {

namespace id = win32::control_id;
using namespace std::chrono_literals;

bool held(int vk) {
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

bool saw_injected_up(const std::vector<testing::seen_input>& seen, DWORD vk, WPARAM mouse_up) {
    for (const auto& e : seen) {
        if (!e.injected)
            continue;
        if (mouse_up
                ? e.mouse && e.message == mouse_up
                : !e.mouse && e.vk == vk && (e.message == WM_KEYUP || e.message == WM_SYSKEYUP))
            return true;
    }
    return false;
}

TEST(keyloom_exe_ending, a_session_end_lets_go_of_what_a_replay_holds_before_it_answers) {
    testing::input_sink sink;
    testing::hook_log hooks;
    testing::keyloom_process app;
    sink.take_focus();
    // A key, Shift and the left button held through a long wait.
    std::ofstream(app.macro_file(), std::ios::binary) << R"([
{"type": "move", "time": 0.0, "x": 300, "y": 300},
{"type": "key_press", "time": 0.01, "key": "'x'"},
{"type": "key_press", "time": 0.02, "key": "Key.shift_l"},
{"type": "click", "time": 0.03, "x": 300, "y": 300, "button": "Button.left", "pressed": true},
{"type": "move", "time": 30.0, "x": 310, "y": 310}
])";
    app.press(id::play);
    ASSERT_TRUE(hooks.wait_for([](const auto& seen) {
        for (const auto& e : seen)
            if (e.mouse && e.injected && e.message == WM_LBUTTONDOWN)
                return true;
        return false;
    }));
    ASSERT_TRUE(held('X') && held(VK_LSHIFT) && held(VK_LBUTTON));

    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(app.window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_NORMAL, 5000, &answer));
    EXPECT_EQ(answer, TRUE) << "Keyloom lets the session end";
    ASSERT_TRUE(SendMessageTimeoutW(app.window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF,
                                    SMTO_NORMAL, 5000, &answer));
    // The system may end the process as soon as the answer is in: by now nothing is held.
    EXPECT_FALSE(held('X'));
    EXPECT_FALSE(held(VK_LSHIFT));
    EXPECT_FALSE(held(VK_LBUTTON));
    const auto seen = hooks.events();
    EXPECT_TRUE(saw_injected_up(seen, 'X', 0));
    EXPECT_TRUE(saw_injected_up(seen, VK_LSHIFT, 0));
    EXPECT_TRUE(saw_injected_up(seen, 0, WM_LBUTTONUP));

    const bool ended = testing::pump_until(
        [&] { return WaitForSingleObject(app.process(), 0) == WAIT_OBJECT_0; }, 10s);
    ASSERT_TRUE(ended) << "Keyloom ends with the session";
    DWORD code = 1;
    GetExitCodeProcess(app.process(), &code);
    EXPECT_EQ(code, 0u);
}

} // namespace
} // namespace keyloom
