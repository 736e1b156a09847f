// SPDX-License-Identifier: MIT
#include "platform/main_window.hpp"

#include "platform/texts.hpp"
#include "platform/win32/control_ids.hpp"
#include "platform/win32/resource_ids.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/window_layout.hpp"

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <type_traits>

namespace keyloom {
namespace {

using namespace win32;

// Wakes the GUI thread to apply what other threads have queued.
constexpr UINT wm_drain = WM_APP + 1;
// A console control event asks the GUI thread to end the program; wParam is the exit status.
constexpr UINT wm_console_end = WM_APP + 2;
// Ctrl-C ends the program with the status a shell gives a program ended by it; the other
// console events (Ctrl-Break, the console closed, log-off, shutdown) end it normally.
constexpr int ctrl_c_status = 130;
// The system ends the process about 5 s after a console closes, and as soon as the handler
// returns: the handler waits for the clean-up, but not past that.
constexpr DWORD console_wait_ms = 4000;
constexpr const wchar_t* class_name = L"KeyloomMainWindow";
constexpr DWORD window_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int client_w = 500;
constexpr int client_h = 400;

struct font_deleter {
    void operator()(HFONT f) const { DeleteObject(f); }
};
using unique_font = std::unique_ptr<std::remove_pointer_t<HFONT>, font_deleter>;

// A status change or an error box asked for by some thread, applied on the GUI thread.
struct gui_request {
    bool is_error = false;
    std::string title;
    std::string text;
};

bool has_hangul(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    WORD glyph = 0xFFFF;
    const DWORD n = GetGlyphIndicesW(dc, L"\uD55C", 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return n == 1 && glyph != 0xFFFF;
}

// The heading face, or the first installed face with Hangul when it is missing: the font mapper
// would otherwise pick some face without it.
unique_font make_heading_font(int dpi) {
    const std::wstring wanted = widen(texts::heading_font);
    const std::array<const wchar_t*, 6> faces = {
        wanted.c_str(), L"Malgun Gothic", L"NanumGothic", L"Noto Sans CJK KR", L"Gulim", L"Batang"};
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(16, dpi, 72);
    lf.lfWeight = FW_BOLD;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    for (const wchar_t* face : faces) {
        lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
        unique_font f{CreateFontIndirectW(&lf)};
        if (f && has_hangul(f.get()))
            return f;
    }
    lstrcpynW(lf.lfFaceName, faces[0], LF_FACESIZE);
    lf.lfCharSet = HANGUL_CHARSET;
    return unique_font{CreateFontIndirectW(&lf)};
}

// The system's message font, the default font of themed dialogs.
unique_font make_text_font(int dpi) {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0,
                                    static_cast<UINT>(dpi))) {
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0);
        ncm.lfMessageFont.lfHeight = MulDiv(ncm.lfMessageFont.lfHeight, dpi, 96);
    }
    return unique_font{CreateFontIndirectW(&ncm.lfMessageFont)};
}

// Set once the program's end has run on the GUI thread, for a console handler waiting on it.
HANDLE program_ended() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// The window a console event is handed to; null once it is gone, when the loop is ending
// anyway.
std::atomic<HWND> console_target{nullptr};

// Runs on a thread of the system's. Nothing may be cleaned up here (the GUI thread owns the
// listener and the replays' bookkeeping), so the GUI thread is asked to do it.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    if (HWND target = console_target.load(std::memory_order_acquire))
        PostMessageW(target, wm_console_end, event == CTRL_C_EVENT ? ctrl_c_status : 0, 0);
    WaitForSingleObject(program_ended(), console_wait_ms);
    return TRUE;
}

std::wstring window_text(HWND w) {
    std::wstring s(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    s.resize(static_cast<std::size_t>(GetWindowTextW(w, s.data(), static_cast<int>(s.size()))));
    return s;
}

class win32_main_window final : public main_window {
public:
    explicit win32_main_window(window_commands commands);
    ~win32_main_window() override;
    win32_main_window(const win32_main_window&) = delete;
    win32_main_window& operator=(const win32_main_window&) = delete;

    void set_status(status s) override { request({false, {}, texts::status_text(s)}); }
    void show_error(error e) override { request({true, texts::error_title, texts::error_text(e)}); }
    void set_list_rows(const std::vector<std::string>& rows) override;
    std::string repeat_text() const override { return narrow(window_text(control(repeat))); }
    std::string speed_text() const override { return narrow(window_text(control(speed))); }
    int run() override;

private:
    enum widget : std::size_t {
        heading,
        start,
        stop,
        play,
        repeat_label,
        repeat,
        speed_label,
        speed,
        caption,
        list,
        status,
        widget_count
    };

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void create_widgets();
    void apply_dpi(int dpi);
    void request(gui_request r);
    void drain();
    void run_command(const std::function<void()>& command);
    void end_program();
    HWND control(widget w) const { return widgets_[w]; }

    window_commands commands_;
    DWORD gui_thread_ = GetCurrentThreadId();
    HWND hwnd_ = nullptr;                    // GUI thread only
    std::atomic<HWND> wake_target_{nullptr}; // hwnd_ for the other threads' wake-ups
    std::array<HWND, widget_count> widgets_{};
    button_press pressed_by_; // the input message being handled; GUI thread only
    unique_font heading_font_;
    unique_font text_font_;
    std::mutex mutex_; // guards queue_
    std::deque<gui_request> queue_;
};

win32_main_window::win32_main_window(window_commands commands) : commands_(std::move(commands)) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(KEYLOOM_ICON_ID));
    // The caption's and task bar's size, taken from the .ico rather than scaled down from 32 px.
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(KEYLOOM_ICON_ID),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = class_name;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("RegisterClassExW failed");

    const std::wstring title = widen(texts::title);
    hwnd_ = CreateWindowExW(0, class_name, title.c_str(), window_style, CW_USEDEFAULT,
                            CW_USEDEFAULT, client_w, client_h, nullptr, nullptr, instance, this);
    if (!hwnd_)
        throw std::runtime_error("CreateWindowExW failed");
    create_widgets();
    apply_dpi(static_cast<int>(GetDpiForWindow(hwnd_)));
    SetWindowTextW(control(status), widen(texts::status_idle).c_str());
    wake_target_.store(hwnd_, std::memory_order_release);
    ResetEvent(program_ended());
    console_target.store(hwnd_, std::memory_order_release);
    SetConsoleCtrlHandler(&on_console_event, TRUE);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
}

win32_main_window::~win32_main_window() {
    SetConsoleCtrlHandler(&on_console_event, FALSE);
    if (hwnd_)
        DestroyWindow(hwnd_);
}

void win32_main_window::create_widgets() {
    struct spec {
        widget w;
        int id;
        const wchar_t* cls;
        const char* text;
        DWORD style;
        DWORD ex_style;
    };
    constexpr DWORD child = WS_CHILD | WS_VISIBLE;
    const std::array<spec, widget_count> specs = {{
        {heading, control_id::heading, L"STATIC", texts::heading, SS_CENTER | SS_NOPREFIX, 0},
        {start, control_id::start_record, L"BUTTON", texts::start_record,
         WS_TABSTOP | BS_PUSHBUTTON, 0},
        {stop, control_id::stop_record, L"BUTTON", texts::stop_record, WS_TABSTOP | BS_PUSHBUTTON,
         0},
        {play, control_id::play, L"BUTTON", texts::play, WS_TABSTOP | BS_PUSHBUTTON, 0},
        {repeat_label, control_id::repeat_label, L"STATIC", texts::repeat, SS_NOPREFIX, 0},
        {repeat, control_id::repeat_field, L"EDIT", texts::repeat_default,
         WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
        {speed_label, control_id::speed_label, L"STATIC", texts::speed, SS_NOPREFIX, 0},
        {speed, control_id::speed_field, L"EDIT", texts::speed_default, WS_TABSTOP | ES_AUTOHSCROLL,
         WS_EX_CLIENTEDGE},
        {caption, control_id::caption, L"STATIC", texts::saved_macros, SS_CENTER | SS_NOPREFIX, 0},
        // A plain list box; its selection has no meaning.
        {list, control_id::macro_list, L"LISTBOX", "",
         WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE},
        {status, control_id::status, L"STATIC", "", SS_CENTER | SS_NOPREFIX, 0},
    }};
    for (const spec& s : specs) {
        const std::wstring text = widen(s.text);
        widgets_[s.w] = CreateWindowExW(s.ex_style, s.cls, text.c_str(), child | s.style, 0, 0, 0,
                                        0, hwnd_, reinterpret_cast<HMENU>(std::intptr_t{s.id}),
                                        GetModuleHandleW(nullptr), nullptr);
        if (!widgets_[s.w])
            throw std::runtime_error("creating a control failed");
    }
}

void win32_main_window::apply_dpi(int dpi) {
    heading_font_ = make_heading_font(dpi);
    text_font_ = make_text_font(dpi);
    for (std::size_t i = 0; i < widget_count; ++i)
        SendMessageW(
            widgets_[i], WM_SETFONT,
            reinterpret_cast<WPARAM>(i == heading ? heading_font_.get() : text_font_.get()), FALSE);

    HDC dc = GetDC(hwnd_);
    const auto measure = [dc](HFONT font, const char* utf8) {
        const std::wstring text = widen(utf8);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        return extent{size.cx, size.cy};
    };
    layout_metrics m;
    m.dpi = dpi;
    m.client_w = MulDiv(client_w, dpi, 96);
    m.heading = measure(heading_font_.get(), texts::heading);
    m.buttons = {measure(text_font_.get(), texts::start_record),
                 measure(text_font_.get(), texts::stop_record),
                 measure(text_font_.get(), texts::play)};
    m.repeat_label = measure(text_font_.get(), texts::repeat);
    m.speed_label = measure(text_font_.get(), texts::speed);
    m.caption = measure(text_font_.get(), texts::saved_macros);
    HGDIOBJ old = SelectObject(dc, text_font_.get());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
    m.text_h = tm.tmHeight;
    m.char_w = tm.tmAveCharWidth;
    m.list_item_h = static_cast<int>(SendMessageW(control(list), LB_GETITEMHEIGHT, 0, 0));
    if (m.list_item_h <= 0)
        m.list_item_h = tm.tmHeight;

    const window_layout l = lay_out(m);
    const auto place = [this](widget w, const box& b) {
        MoveWindow(widgets_[w], b.x, b.y, b.w, b.h, TRUE);
    };
    place(heading, l.heading);
    place(start, l.buttons[0]);
    place(stop, l.buttons[1]);
    place(play, l.buttons[2]);
    place(repeat_label, l.repeat_label);
    place(repeat, l.repeat_field);
    place(speed_label, l.speed_label);
    place(speed, l.speed_field);
    place(caption, l.caption);
    place(list, l.list);
    place(status, l.status);

    RECT r{0, 0, MulDiv(client_w, dpi, 96), MulDiv(client_h, dpi, 96)};
    AdjustWindowRectExForDpi(&r, window_style, FALSE, 0, static_cast<UINT>(dpi));
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void win32_main_window::set_list_rows(const std::vector<std::string>& rows) {
    HWND box = control(list);
    SendMessageW(box, LB_RESETCONTENT, 0, 0);
    for (const std::string& row : rows) {
        const std::wstring text = widen(row);
        SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

// Every request goes through the one queue, also the GUI thread's own, so changes show in the
// order they were asked for whichever thread asked. Only the first request into an empty queue
// posts a wake-up; the drain takes everything queued by then.
void win32_main_window::request(gui_request r) {
    bool was_empty = false;
    {
        std::lock_guard lock(mutex_);
        was_empty = queue_.empty();
        queue_.push_back(std::move(r));
    }
    if (GetCurrentThreadId() == gui_thread_)
        drain();
    else if (HWND target = wake_target_.load(std::memory_order_acquire); was_empty && target)
        PostMessageW(target, wm_drain, 0, 0);
}

// One request at a time, the lock released while it is applied: an error box runs a modal loop
// in which further wake-ups arrive and drain the rest.
void win32_main_window::drain() {
    for (;;) {
        gui_request r;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return;
            r = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!hwnd_)
            continue;
        if (r.is_error)
            MessageBoxW(hwnd_, widen(r.text).c_str(), widen(r.title).c_str(), MB_OK | MB_ICONERROR);
        else
            SetWindowTextW(control(status), widen(r.text).c_str());
    }
}

// A failing command ends quietly; it never takes the window down.
void win32_main_window::run_command(const std::function<void()>& command) {
    if (!command)
        return;
    try {
        command();
    } catch (...) {
        // Nothing may unwind through the window procedure, which the system calls.
    }
}

// Also where the loop ends, so a console handler waiting for it is let go whatever ended the
// loop; the command may run more than once.
void win32_main_window::end_program() {
    run_command(commands_.end_program);
    SetEvent(program_ended());
}

// A push button reports its click from within the handling of the input that made it: the
// release of the left button or of Space, or the press of Enter. A click asked for with BM_CLICK
// (an accessibility action, another program) arrives outside any input message.
button_press press_of(const MSG& msg) {
    if (msg.message == WM_LBUTTONUP)
        return button_press::left_click();
    if (msg.message == WM_KEYUP && msg.wParam == VK_SPACE)
        return button_press::key_press(key::named(named_key::space));
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN)
        return button_press::key_press(key::named(named_key::enter));
    return {};
}

int win32_main_window::run() {
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        pressed_by_ = press_of(msg);
        if (!hwnd_ || !IsDialogMessageW(hwnd_, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        pressed_by_ = {};
    }
    end_program();
    return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK win32_main_window::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
        auto* self = static_cast<win32_main_window*>(create->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<win32_main_window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(hwnd, msg, wp, lp);
    return self->handle(msg, wp, lp);
}

LRESULT win32_main_window::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        if (HIWORD(wp) == BN_CLICKED) {
            switch (LOWORD(wp)) {
            case control_id::start_record:
                run_command(commands_.start_record);
                return 0;
            case control_id::stop_record:
                if (commands_.stop_record)
                    run_command([this] { commands_.stop_record(pressed_by_); });
                return 0;
            case control_id::play:
                run_command(commands_.start_playback);
                return 0;
            default:
                break;
            }
        }
        break;
    case wm_drain:
        drain();
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // The system may end the process at any moment once this returns: nothing the replays
        // hold may be left down by then.
        if (wp) {
            end_program();
            PostQuitMessage(0);
        }
        return 0;
    case wm_console_end:
        end_program();
        PostQuitMessage(static_cast<int>(wp));
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        apply_dpi(HIWORD(wp));
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        HWND gone = hwnd_;
        wake_target_.store(nullptr, std::memory_order_release);
        console_target.store(nullptr, std::memory_order_release);
        hwnd_ = nullptr;
        SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
        return DefWindowProcW(gone, msg, wp, lp);
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

} // namespace

std::unique_ptr<main_window> make_main_window(window_commands commands) {
    return std::make_unique<win32_main_window>(std::move(commands));
}

} // namespace keyloom
