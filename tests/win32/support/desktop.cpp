// SPDX-License-Identifier: MIT
#include "tests/win32/support/desktop.hpp"

#include <atomic>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>

namespace keyloom::testing {
namespace {

// The hook procedures are static and get no object pointer, so each hook thread stores its owner
// here; low-level hooks run on the thread that installed them, and thread_local keeps the threads
// of two hook_log objects apart.
thread_local hook_log* hook_owner = nullptr;

constexpr const wchar_t* sink_class = L"KeyloomTestSink";

} // namespace

hook_log::hook_log() {
    // The promise carries the hook thread's id, or 0 when a hook was refused, back to the
    // constructor. The constructor blocks on it, so no caller uses the log before both hooks
    // exist.
    std::promise<DWORD> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &started] {
        MSG msg;
        // The PM_NOREMOVE peek creates this thread's message queue before its id is published, so
        // the WM_QUIT that the destructor posts with PostThreadMessageW has a queue to land in.
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        hook_owner = this;
        HINSTANCE instance = GetModuleHandleW(nullptr);
        HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, &mouse_proc, instance, 0);
        HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, &keyboard_proc, instance, 0);
        started.set_value(mouse && keyboard ? GetCurrentThreadId() : 0);
        // Low-level hooks are called only while this thread waits for messages, so the loop just
        // waits. It ends when WM_QUIT makes GetMessageW return 0, or on an error (-1).
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        }
        if (mouse)
            UnhookWindowsHookEx(mouse);
        if (keyboard)
            UnhookWindowsHookEx(keyboard);
    });
    thread_id_ = ready.get();
    if (!thread_id_) {
        thread_.join();
        throw std::runtime_error("the test's hooks were refused");
    }
}

hook_log::~hook_log() {
    // WM_QUIT ends the hook thread's loop, and the thread removes both hooks before join returns.
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
}

// Runs for every mouse event on the desktop. Only HC_ACTION carries an event to log, and
// CallNextHookEx passes every code on so other hooks still see the input.
LRESULT CALLBACK hook_log::mouse_proc(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && hook_owner) {
        const auto& m = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lp);
        seen_input e;
        e.mouse = true;
        e.message = wp;
        e.pt = m.pt;
        e.data = m.mouseData;
        e.flags = m.flags;
        e.injected = (m.flags & LLMHF_INJECTED) != 0;
        hook_owner->add(e);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

// Keyboard events leave mouse false and pt and data at their defaults.
LRESULT CALLBACK hook_log::keyboard_proc(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && hook_owner) {
        const auto& k = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
        seen_input e;
        e.message = wp;
        e.vk = k.vkCode;
        e.scan = k.scanCode;
        e.flags = k.flags;
        e.injected = (k.flags & LLKHF_INJECTED) != 0;
        hook_owner->add(e);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

// events_ is shared between the hook thread (add) and the test thread (events, clear, wait_for),
// so every access takes the mutex.
void hook_log::add(const seen_input& e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
}

// Returns a copy taken under the lock, so the caller can read it while the hooks keep adding.
std::vector<seen_input> hook_log::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void hook_log::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

// The predicate runs on the calling thread between pumping rounds, and each check works on a fresh
// copy of the whole log.
bool hook_log::wait_for(const std::function<bool(const std::vector<seen_input>&)>& done,
                        std::chrono::milliseconds limit) const {
    return pump_until([&] { return done(events()); }, limit);
}

void pump_for(std::chrono::milliseconds d) {
    pump_until([] { return false; }, d);
}

// Queued messages are handled before done is checked, so even a zero limit gives one full round.
// Between rounds it waits up to 10 ms, or less if any message arrives first.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

namespace {

// SendInput returns how many events it inserted. Anything but 1 throws, so a test fails at once
// instead of waiting for input that never comes.
void send_one(INPUT in) {
    if (SendInput(1, &in, sizeof in) != 1)
        throw std::runtime_error("SendInput failed");
}

// Maps a pixel onto the 0..65535 scale used by absolute SendInput, rounding up. With origin 0 and
// width 1920, px 1 gives (65536 + 1919) / 1920 = 35, where plain division gives 34. The long long
// keeps offsets of 32768 px or more from overflowing.
LONG absolute(int px, int origin, int size) {
    return static_cast<LONG>((static_cast<long long>(px - origin) * 65536 + size - 1) / size);
}

} // namespace

void move_to(int x, int y) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx =
        absolute(x, GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN));
    in.mi.dy =
        absolute(y, GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
    // MOUSEEVENTF_VIRTUALDESK makes the scale span the whole virtual screen, the same area as the
    // metrics used above, so points on every monitor can be reached.
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    send_one(in);
}

void mouse_button(DWORD flags, DWORD data) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.mouseData = data;
    send_one(in);
}

void key_vk(WORD vk, bool up, bool extended) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    // The scan code is filled in from the current layout, so hooks and programs that read scan
    // codes see a real value alongside vk.
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    send_one(in);
}

void key_vk_scan(WORD vk, WORD scan, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = scan;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    send_one(in);
}

void key_unicode(wchar_t unit, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    // With KEYEVENTF_UNICODE the UTF-16 unit goes in wScan and wVk stays 0, as zeroed by in{}. A
    // character outside the BMP takes two calls, one per surrogate.
    in.ki.wScan = unit;
    in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    send_one(in);
}

input_sink::input_sink() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = sink_class;
    // The result is ignored: a later sink finds the class already registered and reuses it, with
    // the same procedure.
    RegisterClassExW(&wc);
    // this goes in as the creation parameter so proc can store it at WM_NCCREATE.
    hwnd_ =
        CreateWindowExW(WS_EX_TOPMOST, sink_class, L"sink", WS_POPUP | WS_VISIBLE,
                        GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                        GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN),
                        nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_)
        throw std::runtime_error("the sink window failed");
    take_focus();
}

input_sink::~input_sink() {
    DestroyWindow(hwnd_);
}

// The short pump lets the activation and focus messages be handled before the test starts sending
// keys.
void input_sink::take_focus() const {
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
    pump_for(std::chrono::milliseconds(100));
}

std::wstring input_sink::typed() const {
    return typed_;
}

LRESULT CALLBACK input_sink::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Until WM_NCCREATE stores the pointer, GWLP_USERDATA is 0 and self is null, so earlier
    // messages fall through to DefWindowProcW.
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(
            hwnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<input_sink*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_CHAR && self) {
        if (wp >= 0x20) // Ctrl+letter and Enter come as control characters: not typed text
            self->typed_ += static_cast<wchar_t>(wp);
        return 0;
    }
    if (msg == WM_MOUSEACTIVATE)
        return MA_NOACTIVATE; // the click still arrives
    if (msg == WM_CONTEXTMENU || msg == WM_SYSCHAR || msg == WM_SYSKEYDOWN)
        return 0; // no menus: they would run a modal loop inside the test
    return DefWindowProcW(hwnd, msg, wp, lp);
}

namespace {

struct find_data {
    DWORD pid;
    HWND found;
};

// Returning FALSE stops EnumWindows at the first visible top-level window of the started process
// whose title is exactly Keyloom.
BOOL CALLBACK find_main(HWND w, LPARAM lp) {
    auto* d = reinterpret_cast<find_data*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == d->pid && IsWindowVisible(w) && window_text(w) == L"Keyloom") {
        d->found = w;
        return FALSE;
    }
    return TRUE;
}

} // namespace

keyloom_process::keyloom_process() {
    std::random_device rd;
    // The process id plus a random number gives each sink-free instance its own folder, and the
    // destructor removes that folder with everything in it.
    folder_ =
        std::filesystem::temp_directory_path() /
        ("keyloom-win32-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(folder_);
    // The path is quoted because, with a null application name, CreateProcessW splits the command
    // line at spaces. The child starts with folder_ as its current directory.
    std::wstring command = L"\"" + widen(KEYLOOM_EXE) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder_.wstring().c_str(), &si, &info_))
        throw std::runtime_error("keyloom.exe did not start");
    find_data d{info_.dwProcessId, nullptr};
    // Enumerates all top-level windows in every pumping round, up to the default 15 s. If the
    // window never shows, d.found stays null and the constructor throws.
    pump_until([&] {
        EnumWindows(&find_main, reinterpret_cast<LPARAM>(&d));
        return d.found != nullptr;
    });
    window_ = d.found;
    if (!window_)
        throw std::runtime_error("keyloom's window did not appear");
    // Its listener must be up before the test sends anything: the window is built first.
    pump_for(std::chrono::milliseconds(300));
}

keyloom_process::~keyloom_process() {
    if (!closed_)
        close();
    // The zero timeout only tests whether the process has ended. One still running after close()
    // is terminated.
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(info_.hProcess, 99);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

void keyloom_process::press(int id) const {
    // SendMessageW returns only after the button's window procedure has handled BM_CLICK.
    SendMessageW(control(id), BM_CLICK, 0, 0);
}

std::wstring keyloom_process::text_of(int id) const {
    return window_text(control(id));
}

void keyloom_process::set_text(int id, const std::wstring& text) const {
    SendMessageW(control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int keyloom_process::close() {
    // closed_ is set first, so the destructor never asks again, even when this call times out.
    closed_ = true;
    PostMessageW(window_, WM_CLOSE, 0, 0);
    // Pumping while waiting keeps the test thread's own windows answering during the up to 10 s
    // the program may take to end.
    if (!pump_until([&] { return WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0; },
                    std::chrono::seconds(10)))
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<int>(code);
}

std::wstring window_text(HWND w) {
    // Text past 511 characters is cut off. The zeroed buffer makes a failed WM_GETTEXT yield an
    // empty string.
    wchar_t buffer[512] = {};
    SendMessageW(w, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

std::string read_file(const std::filesystem::path& p) {
    // A file that cannot be opened yields an empty string rather than an error.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::wstring widen(const std::string& utf8) {
    if (utf8.empty())
        return {};
    // The first call, with a null buffer, only measures the length in UTF-16 units; the second
    // fills a string of exactly that size. Empty input returns early because a zero length makes
    // MultiByteToWideChar fail.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

} // namespace keyloom::testing
