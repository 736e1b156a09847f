// SPDX-License-Identifier: MIT
// The real keyloom.exe on the desktop: its window, a recording made with real input, its
// replay as seen by a hook of the test's own, the error box, and a macro recorded on Linux.
#include "input/key_text.hpp"
#include "macro/macro_reader.hpp"
#include "platform/win32/control_ids.hpp"
#include "platform/win32/vk_keys.hpp"
#include "tests/win32/support/desktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace keyloom {
namespace {

namespace id = win32::control_id;
using namespace std::chrono_literals;

// A number holds either an integer or a double; integers print as they are and doubles through
// std::to_string with six decimals, so 700 gives "700" and 1.5 gives "1.500000".
std::string number_text(number n) {
    return std::holds_alternative<std::int64_t>(n) ? std::to_string(std::get<std::int64_t>(n))
                                                   : std::to_string(std::get<double>(n));
}

// Each record as one line of its type and members, in file order.
std::vector<std::string> describe(const macro_data& data) {
    // Expected lines in the tests compare against these strings exactly, so a change to any format
    // here must be matched in every expected vector below.
    std::vector<std::string> out;
    for (const macro_record& r : data.records) {
        // The position text is built for every record but only the move, click and scroll lines
        // use it.
        const std::string xy = number_text(record_x(r)) + " " + number_text(record_y(r));
        switch (r.kind) {
        case record_kind::move:
            out.push_back("move " + xy);
            break;
        case record_kind::click:
            // A click's text indexes the file's button table; at() throws std::out_of_range on a
            // missing entry, which fails the test instead of reading past the table.
            out.push_back("click " + xy + " " + data.buttons.at(r.text).text +
                          (record_pressed(r) ? " down" : " up"));
            break;
        case record_kind::scroll:
            out.push_back("scroll " + xy);
            break;
        case record_kind::key_press:
            // Key records look their name up in the key table the same way, printing the name as
            // the file spells it, such as 'a' or Key.shift_l.
            out.push_back("key_press " + data.keys.at(r.text).text);
            break;
        case record_kind::key_release:
            out.push_back("key_release " + data.keys.at(r.text).text);
            break;
        // Records the reader keeps but does not play still get a line, so their place in the
        // sequence shows in a comparison.
        case record_kind::ignored:
            out.push_back("ignored");
            break;
        case record_kind::unplayable:
            out.push_back("unplayable");
            break;
        }
    }
    return out;
}

// Record times in file order, for the check that a recording never goes back in time.
std::vector<double> times_of(const macro_data& data) {
    std::vector<double> out;
    for (const macro_record& r : data.records)
        out.push_back(r.time);
    return out;
}

// The injected events a hook saw, in a form to compare with what was sent.
std::vector<std::string> describe(const std::vector<testing::seen_input>& seen) {
    // Events the hook saw without the injected flag are dropped, so only what arrived as injected
    // input is described.
    std::vector<std::string> out;
    for (const auto& e : seen) {
        if (!e.injected)
            continue;
        if (e.mouse) {
            // The wheel delta is the signed high word of the mouse data: WHEEL_DELTA gives "wheel
            // 120", and its negation, 0xFF88 as a short, gives "wheel -120".
            const auto wheel = static_cast<short>(HIWORD(e.data));
            switch (e.message) {
            case WM_MOUSEMOVE:
                out.push_back("move " + std::to_string(e.pt.x) + " " + std::to_string(e.pt.y));
                break;
            case WM_LBUTTONDOWN:
                out.push_back("left down");
                break;
            case WM_LBUTTONUP:
                out.push_back("left up");
                break;
            case WM_RBUTTONDOWN:
                out.push_back("right down");
                break;
            case WM_RBUTTONUP:
                out.push_back("right up");
                break;
            case WM_MBUTTONDOWN:
                out.push_back("middle down");
                break;
            case WM_MBUTTONUP:
                out.push_back("middle up");
                break;
            case WM_XBUTTONDOWN:
            case WM_XBUTTONUP:
                // For the extra buttons the high word is XBUTTON1 or XBUTTON2, giving "x1 down" or
                // "x2 up".
                out.push_back("x" + std::to_string(HIWORD(e.data)) +
                              (e.message == WM_XBUTTONDOWN ? " down" : " up"));
                break;
            case WM_MOUSEWHEEL:
                out.push_back("wheel " + std::to_string(wheel));
                break;
            case WM_MOUSEHWHEEL:
                out.push_back("hwheel " + std::to_string(wheel));
                break;
            default:
                // Any other mouse message is printed by number, so an unexpected one still appears
                // in a failed comparison.
                out.push_back("mouse " + std::to_string(e.message));
                break;
            }
        } else {
            // WM_SYSKEYUP counts as a release too, as keys held with Alt arrive as system key
            // messages.
            const bool up = e.message == WM_KEYUP || e.message == WM_SYSKEYUP;
            const std::string what =
                e.vk == VK_PACKET ? "char " + std::to_string(e.scan) : "vk " + std::to_string(e.vk);
            out.push_back(what + (up ? " up" : " down"));
        }
    }
    return out;
}

// Wine reports a move to where the pointer already is when windows change under it; such a move
// is nobody's input and replays as nothing.
std::vector<std::string> without_idle_moves(std::vector<std::string> lines, std::string at = "") {
    // Drops a move whose position equals the last kept move, starting from `at`; other lines pass
    // and leave `at` alone. With `at` "701 502", "move 701 502" then "move 700 500" keeps only the
    // second.
    std::vector<std::string> out;
    for (std::string& line : lines) {
        const bool move = line.rfind("move ", 0) == 0;
        // A line with no space makes find return npos, and npos + 1 wraps to 0, so the whole line
        // is taken; only move lines use the value.
        const std::string where = line.substr(line.find(' ') + 1, std::string::npos);
        if (move && where == at)
            continue;
        if (move)
            at = where;
        out.push_back(std::move(line));
    }
    return out;
}

// Matches keyboard events of any origin, the test's own input included; `up` must equal whether
// the message is a release.
bool saw(const std::vector<testing::seen_input>& seen, DWORD vk, bool up) {
    for (const auto& e : seen)
        if (!e.mouse && e.vk == vk && (e.message == WM_KEYUP || e.message == WM_SYSKEYUP) == up)
            return true;
    return false;
}

// Like saw, but only injected events count, so a release the test itself sends cannot satisfy it.
bool saw_injected(const std::vector<testing::seen_input>& seen, DWORD vk, bool up) {
    for (const auto& e : seen)
        if (!e.mouse && e.injected && e.vk == vk &&
            (e.message == WM_KEYUP || e.message == WM_SYSKEYUP) == up)
            return true;
    return false;
}

// Binary mode writes each "\n" as a single LF, so the files the tests write keep Unix line breaks.
void write_file(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Each test gets a fresh keyloom process, with the sink window focused, and the process is closed
// and checked in TearDown.
class keyloom_exe : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<testing::keyloom_process>();
        sink.take_focus(); // what the test types goes to the sink, never to keyloom's buttons
    }
    void TearDown() override {
        if (app) {
            // close() yields the process's exit code; any other value than 0 fails the test that
            // just ran.
            EXPECT_EQ(app->close(), 0) << "closing the window ends the program cleanly";
        }
        app.reset();
    }
    // Pumps the test's messages until the status control shows `text`, giving up after 10 s; the
    // result is false on timeout.
    bool status_becomes(const std::wstring& text) {
        return testing::pump_until([&] { return app->text_of(id::status) == text; }, 10s);
    }

    testing::input_sink sink;
    testing::hook_log hooks; // installed before keyloom's, so it is called after keyloom's
    std::unique_ptr<testing::keyloom_process> app;
};

TEST_F(keyloom_exe, window_shows_every_widget_fixed_at_500_by_400) {
    HWND w = app->window();
    EXPECT_EQ(testing::window_text(w), L"Keyloom");
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right - client.left, 500);
    EXPECT_EQ(client.bottom - client.top, 400);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE));
    // Both bits must be clear: without a sizing frame or maximize box the user cannot change the
    // fixed 500 by 400 client area.
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0u) << "not resizable";

    // Each control id paired with the exact text it must show at start; the repeat and speed
    // fields start at 1 and 1.0.
    const std::vector<std::pair<int, std::wstring>> texts = {
        {id::heading, L"Keyloom"},       {id::start_record, L"기록 시작"},
        {id::stop_record, L"기록 중지"}, {id::play, L"재생"},
        {id::repeat_label, L"반복"},     {id::repeat_field, L"1"},
        {id::speed_label, L"속도"},      {id::speed_field, L"1.0"},
        {id::caption, L"저장된 매크로"}, {id::status, L"대기 중"},
    };
    // On failure the control id is printed, telling which of the labels is wrong.
    for (const auto& [control, text] : texts)
        EXPECT_EQ(app->text_of(control), text) << control;
    HWND list = app->control(id::macro_list);
    // The list starts with exactly one row, the macro file the process was started with.
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
    wchar_t row[64] = {};
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
    EXPECT_STREQ(row, L"macro.json");

    // Stacked top to bottom, rows centred, the list 20 px in from both sides.
    const auto box = [&](int control) {
        // GetWindowRect gives screen coordinates; mapping both corners into the main window's
        // client area makes the positions comparable with the 500-pixel width.
        RECT r{};
        GetWindowRect(app->control(control), &r);
        MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    const std::vector<int> order = {id::heading, id::start_record, id::repeat_field,
                                    id::caption, id::macro_list,   id::status};
    // Each control of the chain starts at or below the bottom of the one before, so no row
    // overlaps the next.
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_GE(box(order[i]).top, box(order[i - 1]).bottom) << order[i];
    EXPECT_EQ(box(id::heading).top, 10);
    EXPECT_EQ(box(id::start_record).top, box(id::heading).bottom + 10);
    EXPECT_EQ(box(id::stop_record).left, box(id::start_record).right + 10);
    EXPECT_EQ(box(id::play).left, box(id::stop_record).right + 10);
    EXPECT_EQ(box(id::start_record).top, box(id::play).top);
    EXPECT_EQ(box(id::macro_list).left, 20);
    EXPECT_EQ(box(id::macro_list).right, 480);
    const RECT buttons{box(id::start_record).left, 0, box(id::play).right, 0};
    // A row is centred when its left margin equals 500 minus its right edge, so left plus right is
    // 500; a row from 95 to 405 passes, and the slack of 1 allows an odd width.
    EXPECT_NEAR(buttons.left + buttons.right, 500, 1) << "the button row is centred";
    // The settings row spans from the repeat label's left edge to the speed field's right edge.
    const int settings = box(id::repeat_label).left + box(id::speed_field).right;
    EXPECT_NEAR(settings, 500, 1) << "the settings row is centred";
}

TEST_F(keyloom_exe, records_real_input_with_crlf_then_replays_it) {
    // Recording starts before any input is sent, so each event below must land in the file.
    app->press(id::start_record);
    EXPECT_EQ(app->text_of(id::status), L"기록 중...");

    testing::move_to(700, 500);
    testing::move_to(701, 502);
    testing::mouse_button(MOUSEEVENTF_LEFTDOWN);
    testing::mouse_button(MOUSEEVENTF_LEFTUP);
    testing::mouse_button(MOUSEEVENTF_RIGHTDOWN);
    testing::mouse_button(MOUSEEVENTF_RIGHTUP);
    // The two vertical wheel turns and one horizontal turn become scroll records of (0, 1), (0,
    // -1) and (1, 0).
    testing::mouse_button(MOUSEEVENTF_WHEEL, WHEEL_DELTA);
    testing::mouse_button(MOUSEEVENTF_WHEEL, static_cast<DWORD>(-WHEEL_DELTA));
    testing::mouse_button(MOUSEEVENTF_HWHEEL, WHEEL_DELTA);
    testing::key_vk('A', false);
    testing::key_vk('A', true);
    testing::key_vk(VK_LSHIFT, false);
    testing::key_vk('A', false);
    testing::key_vk('A', true);
    testing::key_vk(VK_LSHIFT, true);
    // The Hangul syllable is sent as a Unicode character, not as a key of the layout.
    testing::key_unicode(L'\uD55C', false);
    testing::key_unicode(L'\uD55C', true);
    testing::key_vk(VK_F12, false);
    testing::key_vk(VK_F12, true);
    // The test's own hook must see the F12 release before the status is checked, since keyloom
    // reacts to the same key.
    ASSERT_TRUE(hooks.wait_for([](const auto& seen) { return saw(seen, VK_F12, true); }));
    EXPECT_TRUE(status_becomes(L"재생 중지(F12)"));

    app->press(id::stop_record);
    EXPECT_EQ(app->text_of(id::status), L"저장 완료");
    const std::string text = testing::read_file(app->macro_file());
    ASSERT_FALSE(text.empty());
    // Counts every LF and those preceded by CR; equal counts mean no bare LF, and the last
    // character must not be a line break.
    std::size_t lf = 0, crlf = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            ++lf;
            crlf += i > 0 && text[i - 1] == '\r';
        }
    EXPECT_GT(lf, 0u);
    EXPECT_EQ(crlf, lf) << "every line break is CRLF";
    EXPECT_NE(text.back(), '\n');
    // The Hangul key is saved as an escaped JSON character inside the quoted key name.
    EXPECT_NE(text.find("\"key\": \"'\\ud55c'\""), std::string::npos) << "escaped Hangul";

    const macro_data doc = parse_macro(text);
    const std::vector<std::string> expected = {
        "move 700 500",
        "move 701 502",
        "click 701 502 Button.left down",
        "click 701 502 Button.left up",
        "click 701 502 Button.right down",
        "click 701 502 Button.right up",
        "scroll 0 1",
        "scroll 0 -1",
        "scroll 1 0",
        "key_press 'a'",
        "key_release 'a'",
        "key_press Key.shift_l",
        "key_press 'A'",
        "key_release 'A'",
        "key_release Key.shift_l",
        "key_press '\xED\x95\x9C'",
        "key_release '\xED\x95\x9C'",
        "key_release Key.f12", // the press of F12 is the stop key and isn't recorded
    };
    // No start position is given, so the first move is always kept and only repeats of the
    // previous move are dropped.
    EXPECT_EQ(without_idle_moves(describe(doc)), expected);
    const std::vector<double> times = times_of(doc);
    // Every time is at least zero and none is smaller than the one before it.
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_GE(times[i], 0.0);
        if (i > 0) {
            EXPECT_GE(times[i], times[i - 1]);
        }
    }

    // The replay, as the test's own hook sees it arrive.
    sink.take_focus();
    // Passing the pointer's current position drops a move to where it already rests before the
    // replay begins.
    const std::string start = "701 502"; // where the recording left the pointer
    hooks.clear();
    app->press(id::play);
    // vk 65 is 'A', 160 is VK_LSHIFT and 123 is VK_F12; both the 'a' and 'A' records replay on the
    // A key, with Shift making the difference.
    const std::vector<std::string> replayed = {
        "move 700 500",    "move 701 502",  "left down",  "left up",    "right down",
        "right up",        "wheel 120",     "wheel -120", "hwheel 120", "vk 65 down",
        "vk 65 up",        "vk 160 down",   "vk 65 down", "vk 65 up",   "vk 160 up",
        "char 54620 down", "char 54620 up", "vk 123 up",
    };
    // The replay's last event is the F12 release; its press was never recorded, so only the
    // release is replayed.
    EXPECT_TRUE(hooks.wait_for([&](const auto& seen) { return saw(seen, VK_F12, true); }));
    EXPECT_EQ(without_idle_moves(describe(hooks.events()), start), replayed);
    EXPECT_TRUE(status_becomes(L"대기 중"));
    // The sink received the text once from the real input and once from the replay.
    EXPECT_EQ(sink.typed(), L"aA\uD55CaA\uD55C") << "typed once while recording, once replayed";
}

// The error box "오류" of the process, once it shows; nullptr when none came.
HWND wait_for_error_box(DWORD process) {
    // Polls top-level windows for a visible one owned by `process` with the error title; returning
    // FALSE stops EnumWindows at the first match.
    struct search {
        DWORD pid;
        HWND box;
    } s{process, nullptr};
    testing::pump_until([&] {
        EnumWindows(
            [](HWND w, LPARAM lp) -> BOOL {
                auto* s = reinterpret_cast<search*>(lp);
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid == s->pid && IsWindowVisible(w) && testing::window_text(w) == L"오류") {
                    s->box = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&s));
        return s.box != nullptr;
    });
    // Stays nullptr when the poll runs out of time without finding the box.
    return s.box;
}

struct box_parts {
    std::vector<std::wstring> texts;
    bool icon = false;
    int buttons = 0;
};

// Sorts a box's child windows: a static with SS_ICON marks the icon, visible buttons are counted,
// and every other child's text is collected, hidden buttons included.
box_parts parts_of(HWND box) {
    box_parts p;
    EnumChildWindows(
        box,
        [](HWND c, LPARAM lp) -> BOOL {
            auto* p = reinterpret_cast<box_parts*>(lp);
            wchar_t cls[32] = {};
            GetClassNameW(c, cls, 32);
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_STYLE));
            if (lstrcmpiW(cls, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
                p->icon = true;
            else if (lstrcmpiW(cls, L"Button") == 0 && IsWindowVisible(c))
                ++p->buttons;
            else
                p->texts.push_back(testing::window_text(c));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&p));
    return p;
}

bool has(const std::vector<std::wstring>& texts, const std::wstring& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(keyloom_exe, a_missing_macro_file_shows_the_error_box_over_the_window) {
    // Removing the file makes the play press fail to open it.
    std::filesystem::remove(app->macro_file());
    // The click is posted, not sent, so the test goes on while keyloom's modal box runs its own
    // message loop.
    PostMessageW(app->control(id::play), BM_CLICK, 0, 0);

    const HWND box = wait_for_error_box(app->pid());
    ASSERT_NE(box, nullptr);
    // The box owned by the main window and that window disabled together show the box is modal
    // over it.
    EXPECT_EQ(GetWindow(box, GW_OWNER), app->window()) << "modal over the main window";
    EXPECT_FALSE(IsWindowEnabled(app->window()));

    const box_parts p = parts_of(box);
    EXPECT_TRUE(has(p.texts, L"macro.json 없음"));
    EXPECT_TRUE(p.icon);
    EXPECT_EQ(p.buttons, 1) << "a single OK button";

    // IDOK closes the box as its OK button would.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(testing::pump_until([&] { return !IsWindow(box); }, 5s));
    EXPECT_EQ(app->text_of(id::status), L"대기 중") << "the status is untouched";
}

// Names in `folder` that start with ".macro.json.", the prefix of files a save writes before it is
// done.
std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind(".macro.json.", 0) == 0)
            names.push_back(e.path().filename().string());
    return names;
}

TEST_F(keyloom_exe, a_failed_save_shows_the_error_box_and_the_next_press_saves) {
    const auto macro = app->macro_file();
    // A directory where the macro file goes makes writing the new file fail.
    std::filesystem::create_directory(macro); // in the way of the new file
    app->press(id::start_record);
    testing::move_to(640, 480);
    testing::move_to(650, 490);
    ASSERT_TRUE(hooks.wait_for([](const auto& seen) {
        // Waits until the last event the hook saw is the move to 650,490.
        return !seen.empty() && seen.back().pt.x == 650 && seen.back().pt.y == 490;
    }));
    testing::pump_for(200ms); // keyloom's listener has them too

    PostMessageW(app->control(id::stop_record), BM_CLICK, 0, 0);
    const HWND box = wait_for_error_box(app->pid());
    ASSERT_NE(box, nullptr);
    const box_parts p = parts_of(box);
    EXPECT_TRUE(has(p.texts, L"macro.json 저장 실패"));
    EXPECT_TRUE(p.icon);
    EXPECT_EQ(app->text_of(id::status), L"대기 중");
    // The failed save leaves the directory in place and no temporary file behind.
    EXPECT_TRUE(std::filesystem::is_directory(macro));
    EXPECT_EQ(temporaries_in(app->folder()), std::vector<std::string>{});
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(testing::pump_until([&] { return !IsWindow(box); }, 5s));

    // The cause removed, the recording kept in memory is saved by the next press.
    std::filesystem::remove(macro);
    app->press(id::stop_record);
    EXPECT_EQ(app->text_of(id::status), L"저장 완료");
    const std::vector<std::string> saved =
        without_idle_moves(describe(parse_macro(testing::read_file(macro))));
    EXPECT_EQ(saved, (std::vector<std::string>{"move 640 480", "move 650 490"}));
    EXPECT_EQ(temporaries_in(app->folder()), std::vector<std::string>{});
}

// A user's click: a real left click on the screen, where keyloom's window is on top. It must
// land on `target`: a window raised over the button would take the click unseen.
::testing::AssertionResult click_at(POINT p, HWND target) {
    // WindowFromPoint names the window a real click at `p` would reach; any other window there
    // fails the check before anything is clicked.
    if (WindowFromPoint(p) != target)
        return ::testing::AssertionFailure()
               << "the click at " << p.x << "," << p.y << " would land on another window";
    testing::move_to(p.x, p.y);
    testing::mouse_button(MOUSEEVENTF_LEFTDOWN);
    testing::mouse_button(MOUSEEVENTF_LEFTUP);
    return ::testing::AssertionSuccess();
}

// The centre in screen coordinates, as click_at takes; integer division rounds towards the
// top-left.
POINT centre_of(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST_F(keyloom_exe, real_clicks_on_both_buttons_stay_out_of_the_recording) {
    // Topmost keeps keyloom's window above the sink, so clicks on its buttons reach them.
    SetWindowPos(app->window(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    testing::pump_for(200ms);
    RECT window{};
    GetWindowRect(app->window(), &window);
    // A point below and right of keyloom's window, where the sink is.
    const POINT outside{window.right + 100, window.bottom + 50}; // on the test's sink

    const HWND start = app->control(id::start_record);
    const HWND stop = app->control(id::stop_record);

    ASSERT_TRUE(click_at(centre_of(start), start));
    ASSERT_TRUE(status_becomes(L"기록 중..."));
    ASSERT_TRUE(click_at(outside, sink.hwnd()));
    ASSERT_TRUE(click_at(centre_of(stop), stop));
    // On failure the message tells whether the status fell back to idle and whether a dialog
    // window, class #32770, is open.
    ASSERT_TRUE(status_becomes(L"저장 완료"))
        << "status " << (app->text_of(id::status) == L"대기 중" ? "idle" : "other")
        << ", error box " << (FindWindowW(L"#32770", nullptr) != nullptr ? "open" : "none");

    // Only click lines count: the clicks on the start and stop buttons must be missing and the one
    // on the sink present.
    std::vector<std::string> clicks;
    for (const std::string& line : describe(parse_macro(testing::read_file(app->macro_file()))))
        if (line.rfind("click ", 0) == 0)
            clicks.push_back(line);
    const std::string at = std::to_string(outside.x) + " " + std::to_string(outside.y);
    EXPECT_EQ(clicks, (std::vector<std::string>{"click " + at + " Button.left down",
                                                "click " + at + " Button.left up"}));

    // Nothing unsaved now: another click on the button leaves the file alone.
    const std::string saved = "[the user's macro]";
    { std::ofstream(app->macro_file(), std::ios::binary) << saved; }
    ASSERT_TRUE(click_at(centre_of(stop), stop));
    testing::pump_for(500ms);
    EXPECT_EQ(testing::read_file(app->macro_file()), saved);
    EXPECT_EQ(app->text_of(id::status), L"저장 완료");
}

// Keys as the synthesizer types them on a US layout: named keys by their code, characters of
// the layout on their key, others as the character itself.
std::vector<std::string> expected_keys(const macro_data& data) {
    // Named keys map through vk_of; letters map to their uppercase code, so 'a' (97) gives 97 - 97
    // + 65 = 65; anything else is a character packet, so U+00F6 gives "char 246".
    std::vector<std::string> out;
    for (const macro_record& r : data.records) {
        if (r.kind != record_kind::key_press && r.kind != record_kind::key_release)
            continue;
        // value() throws std::bad_optional_access when a key record's name did not parse, failing
        // the test.
        const key k = data.keys.at(r.text).k.value();
        const char* up = r.kind == record_kind::key_press ? " down" : " up";
        if (k.kind == key_kind::named)
            out.push_back("vk " + std::to_string(win32::vk_of(k.name).vk) + up);
        else if (k.value >= 'a' && k.value <= 'z')
            out.push_back("vk " + std::to_string(k.value - 'a' + 'A') + up);
        else if (k.value >= 'A' && k.value <= 'Z')
            out.push_back("vk " + std::to_string(k.value) + up);
        else
            out.push_back("char " + std::to_string(k.value) + up);
    }
    return out;
}

TEST_F(keyloom_exe, a_macro_recorded_on_linux_replays_with_the_same_keys) {
    const std::filesystem::path fixture =
        std::filesystem::path(KEYLOOM_FIXTURES) / "linux_macro.json";
    const std::string text = testing::read_file(fixture);
    ASSERT_FALSE(text.empty()) << fixture;
    // The fixture must keep LF-only line breaks, so the replay shows keyloom reads them.
    ASSERT_EQ(text.find('\r'), std::string::npos) << "the fixture has Linux line breaks";
    std::filesystem::copy_file(fixture, app->macro_file());
    const macro_data doc = parse_macro(text);
    const std::vector<std::string> keys = expected_keys(doc);
    ASSERT_FALSE(keys.empty());

    // Four times the speed shortens the replay's waits.
    app->set_text(id::speed_field, L"4.0");
    hooks.clear();
    sink.take_focus();
    app->press(id::play);
    // Waiting for the playing status first makes sure the replay started before waiting for it to
    // finish.
    ASSERT_TRUE(status_becomes(L"재생 중..."));
    EXPECT_TRUE(status_becomes(L"대기 중"));
    std::vector<std::string> typed;
    // Only key lines are compared, so moves and clicks of the fixture do not matter.
    for (const std::string& line : describe(hooks.events()))
        if (line.rfind("vk ", 0) == 0 || line.rfind("char ", 0) == 0)
            typed.push_back(line);
    EXPECT_EQ(typed, keys);
    EXPECT_EQ(sink.typed(), L"aA\u00F6") << "the characters arrive as typed text";
}

TEST_F(keyloom_exe, every_button_of_a_file_replays_as_itself) {
    // One press and release of each button at a fixed point, in the order middle, x1, x2, right,
    // left.
    write_file(app->macro_file(), R"([
{"type": "move", "time": 0.0, "x": 400, "y": 300},
{"type": "click", "time": 0.01, "x": 400, "y": 300, "button": "Button.middle", "pressed": true},
{"type": "click", "time": 0.02, "x": 400, "y": 300, "button": "Button.middle", "pressed": false},
{"type": "click", "time": 0.03, "x": 400, "y": 300, "button": "Button.x1", "pressed": true},
{"type": "click", "time": 0.04, "x": 400, "y": 300, "button": "Button.x1", "pressed": false},
{"type": "click", "time": 0.05, "x": 400, "y": 300, "button": "Button.x2", "pressed": true},
{"type": "click", "time": 0.06, "x": 400, "y": 300, "button": "Button.x2", "pressed": false},
{"type": "click", "time": 0.07, "x": 400, "y": 300, "button": "Button.right", "pressed": true},
{"type": "click", "time": 0.08, "x": 400, "y": 300, "button": "Button.right", "pressed": false},
{"type": "click", "time": 0.09, "x": 400, "y": 300, "button": "Button.left", "pressed": true},
{"type": "click", "time": 0.10, "x": 400, "y": 300, "button": "Button.left", "pressed": false}
])");
    sink.take_focus();
    hooks.clear();
    app->press(id::play);
    const std::vector<std::string> expected = {
        "middle down", "middle up",  "x1 down",  "x1 up",     "x2 down",
        "x2 up",       "right down", "right up", "left down", "left up",
    };
    // Every line but moves, read afresh from the hook's log on each call.
    const auto clicks = [&] {
        std::vector<std::string> out;
        for (std::string& line : describe(hooks.events()))
            if (line.rfind("move ", 0) != 0)
                out.push_back(std::move(line));
        return out;
    };
    // Waits until as many non-move events as expected have arrived before comparing them.
    EXPECT_TRUE(testing::pump_until([&] { return clicks().size() >= expected.size(); }));
    EXPECT_TRUE(status_becomes(L"대기 중"));
    EXPECT_EQ(clicks(), expected);
}

// The apostrophe key, a character no key of the layout makes, a key whose Shift comes up
// first and then the same character again, and a key pressed twice without a release between:
// every character arrives, and no key goes down twice without coming up between.
TEST_F(keyloom_exe, replayed_keys_type_every_character_of_the_file) {
    // "'''" names the apostrophe key; the two '(' pairs need Shift only the first time, and 'x'
    // goes down twice before one release.
    write_file(app->macro_file(), R"([
{"type": "key_press", "time": 0.00, "key": "'''"},
{"type": "key_release", "time": 0.01, "key": "'''"},
{"type": "key_press", "time": 0.02, "key": "'\ud55c'"},
{"type": "key_release", "time": 0.03, "key": "'\ud55c'"},
{"type": "key_press", "time": 0.04, "key": "Key.shift_l"},
{"type": "key_press", "time": 0.05, "key": "'('"},
{"type": "key_release", "time": 0.06, "key": "Key.shift_l"},
{"type": "key_release", "time": 0.07, "key": "'('"},
{"type": "key_press", "time": 0.08, "key": "'('"},
{"type": "key_release", "time": 0.09, "key": "'('"},
{"type": "key_press", "time": 0.10, "key": "'x'"},
{"type": "key_press", "time": 0.11, "key": "'x'"},
{"type": "key_release", "time": 0.12, "key": "'x'"}
])");
    sink.take_focus();
    hooks.clear();
    app->press(id::play);
    // Six characters are expected: the apostrophe, the syllable, two '(' and two 'x'.
    EXPECT_TRUE(testing::pump_until([&] { return sink.typed().size() >= 6; }));
    EXPECT_TRUE(status_becomes(L"대기 중"));
    testing::pump_for(100ms);
    EXPECT_EQ(sink.typed(), L"'\uD55C((xx");

    std::map<DWORD, bool> down;
    for (const auto& e : hooks.events()) {
        if (e.mouse || !e.injected)
            continue;
        const bool up = e.message == WM_KEYUP || e.message == WM_SYSKEYUP;
        // Character packets are keyed as 0x10000 plus the character, above every virtual-key code,
        // so they never share an entry with a real key.
        const DWORD which = e.vk == VK_PACKET ? 0x10000 + e.scan : e.vk;
        // A press of a key already marked down fails; each event then sets the mark to its own
        // direction.
        EXPECT_FALSE(!up && down[which]) << "pressed twice without a release: " << which;
        down[which] = !up;
    }
    // After the replay every key seen must have ended released.
    for (const auto& [which, held] : down)
        EXPECT_FALSE(held) << "left down: " << which;
}

// A file's key codes that are no key's (mouse buttons, the character packet, undefined codes)
// are skipped; the replay goes on and types the key after them.
TEST_F(keyloom_exe, key_codes_of_a_file_type_only_keys) {
    std::string records;
    double t = 0;
    // A press and release for each code; only <65> is a key that types, the others must be
    // skipped.
    for (const char* code : {"<1>", "<4>", "<6>", "<58>", "<231>", "<255>", "<300>", "<65>"})
        for (const char* type : {"key_press", "key_release"}) {
            // Records are joined with commas and each time is printed by std::to_string, so the
            // first two times read 0.000000 and 0.010000.
            records += std::string(records.empty() ? "" : ",\n") + R"({"type": ")" + type +
                       R"(", "time": )" + std::to_string(t) + R"(, "key": ")" + code + R"("})";
            t += 0.01;
        }
    write_file(app->macro_file(), "[\n" + records + "\n]\n");
    sink.take_focus();
    hooks.clear();
    app->press(id::play);
    EXPECT_TRUE(testing::pump_until([&] { return sink.typed().size() >= 1; }));
    EXPECT_TRUE(status_becomes(L"대기 중"));
    testing::pump_for(100ms);
    std::vector<std::string> typed;
    for (const std::string& line : describe(hooks.events()))
        if (line.rfind("move ", 0) != 0)
            typed.push_back(line);
    // Nothing but the A key's press and release reached the hook.
    EXPECT_EQ(typed, (std::vector<std::string>{"vk 65 down", "vk 65 up"}));
    EXPECT_EQ(sink.typed(), L"a");
}

// Shift let go before the key it shifted: the file names the key's release as its press, so
// the replay lets go of the key it pressed, and the next '(' is typed too.
TEST_F(keyloom_exe, a_key_whose_shift_comes_up_first_records_and_replays_whole) {
    app->press(id::start_record);
    // Each round releases Shift before the 9 key, twice over.
    for (int i = 0; i < 2; ++i) {
        testing::key_vk(VK_LSHIFT, false);
        testing::key_vk('9', false);
        testing::key_vk(VK_LSHIFT, true);
        testing::key_vk('9', true);
    }
    // Waits until both releases of the 9 key have arrived, so the recording holds the whole input
    // before it stops.
    ASSERT_TRUE(hooks.wait_for([](const auto& seen) {
        int ups = 0;
        for (const auto& e : seen)
            ups += !e.mouse && e.vk == '9' && e.message == WM_KEYUP;
        return ups == 2;
    }));
    app->press(id::stop_record);
    ASSERT_EQ(app->text_of(id::status), L"저장 완료");
    const macro_data doc = parse_macro(testing::read_file(app->macro_file()));
    // The release of the 9 key is recorded as '(', the name of its press, though Shift was already
    // up.
    const std::vector<std::string> pair = {"key_press Key.shift_l", "key_press '('",
                                           "key_release Key.shift_l", "key_release '('"};
    std::vector<std::string> expected = pair;
    expected.insert(expected.end(), pair.begin(), pair.end());
    std::vector<std::string> keys;
    for (std::string& line : describe(doc))
        if (line.rfind("key_", 0) == 0)
            keys.push_back(std::move(line));
    EXPECT_EQ(keys, expected);

    sink.take_focus();
    hooks.clear();
    app->press(id::play);
    EXPECT_TRUE(testing::pump_until([&] { return sink.typed().size() >= 4; }));
    EXPECT_TRUE(status_becomes(L"대기 중"));
    // Four '(' in all: two from the real input and two from the replay.
    EXPECT_EQ(sink.typed(), L"((((") << "typed twice while recording, twice replayed";
}

TEST_F(keyloom_exe, f12_during_a_wait_ends_the_replay_at_once) {
    // Shift held through a 4 s wait, then a key that must never be typed.
    write_file(app->macro_file(), R"([
{"type": "key_press", "time": 0.0, "key": "Key.shift_l"},
{"type": "move", "time": 0.05, "x": 300, "y": 300},
{"type": "key_press", "time": 4.05, "key": "'b'"},
{"type": "key_release", "time": 4.10, "key": "'b'"},
{"type": "key_release", "time": 4.20, "key": "Key.shift_l"}
])");
    sink.take_focus();
    hooks.clear();
    app->press(id::play);
    // The replayed move to 300,300 shows the replay is inside the long wait with Shift held.
    ASSERT_TRUE(hooks.wait_for([](const auto& seen) {
        for (const auto& e : seen)
            if (e.mouse && e.injected && e.pt.x == 300 && e.pt.y == 300)
                return true;
        return false;
    }));
    EXPECT_EQ(app->text_of(id::status), L"재생 중...");

    const auto pressed = std::chrono::steady_clock::now();
    testing::key_vk(VK_F12, false);
    testing::key_vk(VK_F12, true);
    const bool idle =
        testing::pump_until([&] { return app->text_of(id::status) == L"대기 중"; }, 5s);
    const auto took = std::chrono::steady_clock::now() - pressed;
    ASSERT_TRUE(idle);
    // The replay must stop within 100 ms of the F12 press, not when the wait ends.
    EXPECT_LT(took, 100ms) << std::chrono::duration<double, std::milli>(took).count() << " ms";
    // Stopping releases the Shift the replay pressed.
    EXPECT_TRUE(saw_injected(hooks.events(), VK_LSHIFT, true)) << "Shift let go by then";

    // 4.5 s goes past the 4.05 s of the 'b' press, so a replay still running would have typed it
    // by now.
    testing::pump_for(4500ms); // past the time of the next record
    EXPECT_FALSE(saw_injected(hooks.events(), 'B', false)) << "nothing replayed after F12";
    EXPECT_EQ(sink.typed(), L"");
    EXPECT_EQ(app->text_of(id::status), L"대기 중");
}

} // namespace
} // namespace keyloom
