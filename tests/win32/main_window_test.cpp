// SPDX-License-Identifier: MIT
// The window's loop ends when the system asks the program to end, with end_program run on the
// GUI thread first: at the end of a session, and on a console's Ctrl-C.
#include "platform/main_window.hpp"

#include "tests/win32/support/desktop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace keyloom {
namespace {

using namespace std::chrono_literals;

struct end_log {
    int calls = 0;
    DWORD thread = 0;
};

std::unique_ptr<main_window> window_for(end_log& log) {
    window_commands commands;
    commands.end_program = [&log] {
        ++log.calls;
        log.thread = GetCurrentThreadId();
    };
    return make_main_window(commands);
}

HWND own_window() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM lp) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(w, name, 64);
            if (lstrcmpW(name, L"KeyloomMainWindow") != 0)
                return TRUE;
            *reinterpret_cast<HWND*>(lp) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A loop that nothing ends would hang the test: it ends with a status of its own instead.
constexpr int gave_up = 99;
void CALLBACK give_up(HWND, UINT, UINT_PTR, DWORD) {
    PostQuitMessage(gave_up);
}

// What the last window left behind (its WM_QUIT) must not end the next one's loop.
void settle() {
    testing::pump_for(50ms);
}

TEST(main_window, a_session_end_runs_end_program_before_the_window_answers) {
    end_log log;
    auto window = window_for(log);
    const HWND w = own_window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SendMessageW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    SendMessageW(w, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF); // another program said no
    EXPECT_EQ(log.calls, 0);
    SendMessageW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(log.calls, 1) << "done before the answer";
    const UINT_PTR timer = SetTimer(nullptr, 0, 10'000, &give_up);
    EXPECT_EQ(window->run(), 0);
    KillTimer(nullptr, timer);
    window.reset();
    settle();
}

// Under Wine only Ctrl-C can be generated (Ctrl-Break fails), and only on a console of the
// program's own: the one a program started from a pipe gets takes no control events.
// Called only for an event that the window's handler doesn't take, where the system's own
// handler would end the process on the spot (under Wine with status 0, as if all went well).
std::atomic<bool> passed_on{false};
BOOL WINAPI take_what_is_passed_on(DWORD) {
    passed_on = true;
    return TRUE;
}

TEST(main_window, ctrl_c_ends_the_loop_with_130_once_end_program_has_run) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    SetConsoleCtrlHandler(&take_what_is_passed_on, TRUE); // before the window's: called after it
    end_log log;
    auto window = window_for(log);
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    const UINT_PTR timer = SetTimer(nullptr, 0, 10'000, &give_up);
    EXPECT_EQ(window->run(), 130);
    KillTimer(nullptr, timer);
    EXPECT_GE(log.calls, 1);
    EXPECT_EQ(log.thread, GetCurrentThreadId()) << "on the GUI thread";
    EXPECT_FALSE(passed_on) << "the window's handler takes the event";
    window.reset();
    settle();
    SetConsoleCtrlHandler(&take_what_is_passed_on, FALSE);
}

} // namespace
} // namespace keyloom
