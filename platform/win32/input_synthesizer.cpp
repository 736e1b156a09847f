// SPDX-License-Identifier: MIT
#include "platform/input_synthesizer.hpp"

#include "input/utf8.hpp"
#include "platform/win32/foreground_layout.hpp"
#include "platform/win32/vk_keys.hpp"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace keyloom {
namespace {

using namespace win32;

void send(std::vector<INPUT>& inputs) {
    const UINT n = static_cast<UINT>(inputs.size());
    if (n != 0 && SendInput(n, inputs.data(), sizeof(INPUT)) != n)
        throw std::runtime_error("SendInput refused the input");
}

INPUT mouse_input(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.mouseData = data;
    in.mi.dwFlags = flags;
    return in;
}

// Absolute coordinates span the virtual screen in 65536 steps. The rounded-up step lands on
// exactly the wanted pixel; the common px * 65535 / (size - 1) misses some.
LONG absolute(std::int64_t px, int origin, int size) {
    if (size <= 0)
        return 0;
    const std::int64_t from_origin = px - origin;
    std::int64_t n = (from_origin * 65536 + size - 1) / size;
    if (from_origin < 0)
        n = 0;
    return static_cast<LONG>(std::min<std::int64_t>(n, 65535));
}

std::int64_t pixel(const number& n) {
    return std::llround(to_double(n));
}

// Wheel clicks per scroll call; a damaged file can't make one record scroll without end.
constexpr double max_clicks_per_scroll = 10'000;
// A wheel message carries its amount in 16 signed bits: more in one input would wrap round and
// scroll the other way.
constexpr LONG max_wheel_per_input = (SHRT_MAX / WHEEL_DELTA) * WHEEL_DELTA;

// Wheel amounts are in notches; Windows counts 120 to the notch.
LONG wheel_amount(const number& n) {
    const double clicks = to_double(n);
    if (std::isnan(clicks))
        return 0;
    return static_cast<LONG>(std::lround(
        std::clamp(clicks, -max_clicks_per_scroll, max_clicks_per_scroll) * WHEEL_DELTA));
}

void add_wheel(std::vector<INPUT>& in, DWORD flag, LONG amount) {
    while (amount != 0) {
        const LONG part = std::clamp(amount, -max_wheel_per_input, max_wheel_per_input);
        in.push_back(mouse_input(flag, 0, 0, static_cast<DWORD>(part)));
        amount -= part;
    }
}

// Windows has five buttons; the listener names the others nowhere, so a numbered one from
// another system's file is taken as the right button.
INPUT button_input(mouse_button b, bool up) {
    switch (b.kind) {
    case button_kind::left:
        return mouse_input(up ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN);
    case button_kind::middle:
        return mouse_input(up ? MOUSEEVENTF_MIDDLEUP : MOUSEEVENTF_MIDDLEDOWN);
    case button_kind::x1:
        return mouse_input(up ? MOUSEEVENTF_XUP : MOUSEEVENTF_XDOWN, 0, 0, XBUTTON1);
    case button_kind::x2:
        return mouse_input(up ? MOUSEEVENTF_XUP : MOUSEEVENTF_XDOWN, 0, 0, XBUTTON2);
    case button_kind::right:
    case button_kind::other:
        break;
    }
    return mouse_input(up ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_RIGHTDOWN);
}

class win32_mouse final : public mouse_controller {
public:
    void set_position(number x, number y) override {
        const int ox = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const int oy = GetSystemMetrics(SM_YVIRTUALSCREEN);
        const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        const int h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        std::vector<INPUT> in{
            mouse_input(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
                        absolute(pixel(x), ox, w), absolute(pixel(y), oy, h))};
        send(in);
    }
    void press(mouse_button b) override {
        std::vector<INPUT> in{button_input(b, false)};
        send(in);
    }
    void release(mouse_button b) override {
        std::vector<INPUT> in{button_input(b, true)};
        send(in);
    }
    void scroll(number dx, number dy) override {
        // One system call, at most 37 inputs to an axis.
        std::vector<INPUT> in;
        add_wheel(in, MOUSEEVENTF_WHEEL, wheel_amount(dy));
        add_wheel(in, MOUSEEVENTF_HWHEEL, wheel_amount(dx));
        send(in);
    }
};

INPUT key_input(WORD vk, WORD scan, DWORD flags) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = scan;
    in.ki.dwFlags = flags;
    return in;
}

INPUT vk_input(WORD vk, bool extended, bool up, HKL layout) {
    const auto scan = static_cast<WORD>(MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, layout));
    return key_input(vk, scan, (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0));
}

std::vector<wchar_t> utf16(char32_t c) {
    if (c < 0x10000)
        return {static_cast<wchar_t>(c)};
    const surrogate_pair pair = to_surrogates(c);
    return {static_cast<wchar_t>(pair.high), static_cast<wchar_t>(pair.low)};
}

// How a character was typed, so its release lifts the same key.
struct typed {
    WORD vk = 0; // 0: typed as the character itself
};

class win32_keyboard final : public keyboard_controller {
public:
    void press(const key& k) override { send_key(k, false); }
    void release(const key& k) override { send_key(k, true); }

private:
    void send_key(const key& k, bool up) {
        const HKL layout = foreground_layout();
        std::vector<INPUT> in;
        switch (k.kind) {
        case key_kind::named: {
            const vk_key v = vk_of(k.name);
            in.push_back(vk_input(v.vk, v.extended, up, layout));
            break;
        }
        case key_kind::code:
            // A file must never press a mouse button or reach a code no key has.
            if (!is_key_code(k.value))
                throw key_refused("no key has this virtual-key code");
            in.push_back(vk_input(static_cast<WORD>(k.value), false, up, layout));
            break;
        case key_kind::character:
            character_inputs(k.value, up, layout, in);
            break;
        }
        try {
            send(in);
        } catch (const std::runtime_error& e) {
            throw key_refused(e.what());
        }
    }

    // A character that a key of the current layout makes is typed on that key, so programs
    // that look at keys (shortcuts with a held Ctrl, games) see it; the others are typed as
    // the character itself.
    void character_inputs(char32_t c, bool up, HKL layout, std::vector<INPUT>& in) {
        if (c == 0 || c > 0x10FFFF || is_surrogate(c))
            throw key_refused("not a character");
        if (up) {
            WORD vk = 0;
            {
                std::lock_guard lock(mutex_);
                if (auto it = typed_.find(c); it != typed_.end()) {
                    vk = it->second.vk;
                    typed_.erase(it);
                } else {
                    vk = plain_vk(c, layout);
                }
            }
            if (vk)
                in.push_back(vk_input(vk, false, true, layout));
            else
                for (wchar_t u : utf16(c))
                    in.push_back(key_input(0, u, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
            return;
        }

        const SHORT scan = c < 0x10000 ? VkKeyScanExW(static_cast<wchar_t>(c), layout) : -1;
        const WORD vk = scan == -1 ? 0 : LOBYTE(scan);
        const BYTE needs = scan == -1 ? 0 : HIBYTE(scan);
        const bool shift_held = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
        const bool caps_on = (GetKeyState(VK_CAPITAL) & 1) != 0;
        const bool letter = vk >= 'A' && vk <= 'Z';
        const bool needs_shift = (needs & 1) != 0;
        const bool shifted = shift_held != (letter && caps_on);
        // Only Shift is ever added, and only when nothing else is needed and no Shift is held;
        // otherwise a held modifier would change the character.
        const bool by_key = vk != 0 && (needs & ~1) == 0 &&
                            (needs_shift == shifted || (needs_shift && !shift_held && !caps_on));
        if (by_key) {
            const bool add_shift = needs_shift && !shifted;
            if (add_shift)
                in.push_back(vk_input(VK_LSHIFT, false, false, layout));
            in.push_back(vk_input(vk, false, false, layout));
            if (add_shift)
                in.push_back(vk_input(VK_LSHIFT, false, true, layout));
        } else {
            for (wchar_t u : utf16(c))
                in.push_back(key_input(0, u, KEYEVENTF_UNICODE));
        }
        std::lock_guard lock(mutex_);
        typed_[c] = {by_key ? vk : WORD{0}};
    }

    // The key of a character that needs no modifier, for a release whose press wasn't seen.
    static WORD plain_vk(char32_t c, HKL layout) {
        const SHORT scan = c < 0x10000 ? VkKeyScanExW(static_cast<wchar_t>(c), layout) : -1;
        return scan != -1 && HIBYTE(scan) == 0 ? LOBYTE(scan) : 0;
    }

    std::mutex mutex_; // guards typed_; several playback workers type at once
    std::map<char32_t, typed> typed_;
};

} // namespace

std::unique_ptr<mouse_controller> make_mouse_controller() {
    return std::make_unique<win32_mouse>();
}

std::unique_ptr<keyboard_controller> make_keyboard_controller() {
    return std::make_unique<win32_keyboard>();
}

} // namespace keyloom
