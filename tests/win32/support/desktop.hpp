// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keyloom::testing {

// One input event as a low-level hook of the test's own saw it.
struct seen_input {
    bool mouse = false;
    WPARAM message = 0;
    POINT pt{};
    DWORD data = 0; // mouseData of a mouse event
    DWORD vk = 0, scan = 0, flags = 0;
    bool injected = false;
};

// The test's own low-level hooks, on a thread of their own, logging every input event.
class hook_log {
public:
    hook_log();
    ~hook_log();
    hook_log(const hook_log&) = delete;
    hook_log& operator=(const hook_log&) = delete;

    std::vector<seen_input> events() const;
    void clear();
    // Waits, pumping the calling thread's messages, until `done` holds for the events so far.
    bool wait_for(const std::function<bool(const std::vector<seen_input>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(15)) const;

private:
    static LRESULT CALLBACK mouse_proc(int code, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK keyboard_proc(int code, WPARAM wp, LPARAM lp);
    void add(const seen_input& e);

    mutable std::mutex mutex_;
    std::vector<seen_input> events_;
    DWORD thread_id_ = 0;
    std::thread thread_;
};

// Handles the calling thread's messages for a while.
void pump_for(std::chrono::milliseconds d);
// Pumps until `done` or the limit; returns whether `done` held.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(15));

// Input as a user makes it, through SendInput.
void move_to(int x, int y);
void mouse_button(DWORD flags, DWORD data = 0);
void key_vk(WORD vk, bool up, bool extended = false);
// A key with a scan code of the caller's choice, as some programs and keyboards send it.
void key_vk_scan(WORD vk, WORD scan, bool up);
void key_unicode(wchar_t unit, bool up);

// A topmost window over the whole screen that takes the clicks and keys a test sends, so they
// never reach another program; it keeps the characters typed into it. A click on it leaves the
// focus where it was: the sink gets its clicks only when the test's thread next handles its
// messages, and would take the focus then from whatever the test is clicking by that time. It
// takes the focus only from take_focus().
class input_sink {
public:
    input_sink();
    ~input_sink();
    input_sink(const input_sink&) = delete;
    input_sink& operator=(const input_sink&) = delete;
    void take_focus() const;
    std::wstring typed() const;
    HWND hwnd() const { return hwnd_; }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND hwnd_ = nullptr;
    std::wstring typed_;
};

// The real keyloom.exe, started in a folder of its own and closed at the end.
class keyloom_process {
public:
    keyloom_process();
    ~keyloom_process();
    keyloom_process(const keyloom_process&) = delete;
    keyloom_process& operator=(const keyloom_process&) = delete;

    HWND window() const { return window_; }
    HWND control(int id) const { return GetDlgItem(window_, id); }
    DWORD pid() const { return info_.dwProcessId; }
    HANDLE process() const { return info_.hProcess; }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path macro_file() const { return folder_ / "macro.json"; }
    // Presses a button the way a click does, and returns once its command has run.
    void press(int id) const;
    std::wstring text_of(int id) const;
    void set_text(int id, const std::wstring& text) const;
    // Asks the window to close and returns the exit code (or -1 when it didn't end in time).
    int close();

private:
    std::filesystem::path folder_;
    PROCESS_INFORMATION info_{};
    HWND window_ = nullptr;
    bool closed_ = false;
};

std::wstring window_text(HWND w);
std::string read_file(const std::filesystem::path& p);
std::wstring widen(const std::string& utf8);

} // namespace keyloom::testing
