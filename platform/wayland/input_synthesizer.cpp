// SPDX-License-Identifier: MIT
#include "platform/input_synthesizer.hpp"

#include "platform/clock.hpp"
#include "platform/wayland/desktop_area.hpp"
#include "platform/wayland/evdev_keys.hpp"
#include "platform/wayland/input_access.hpp"
#include "platform/wayland/layout_switch.hpp"
#include "platform/wayland/seat_link.hpp"
#include "platform/wayland/uinput_device.hpp"
#include "platform/wayland/wayland_platform.hpp"
#include "platform/wayland/wheel_amounts.hpp"
#include "platform/wayland/xkb_typing.hpp"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace keyloom::wayland {

namespace {

// How long a first key waits for the compositor's keymap, which it sends as soon as the
// connection has its keyboard.
constexpr double keymap_patience = 1.0;
// How long a key sent is given to be handled before the compositor's layout is switched.
constexpr double key_settle = 0.05;

double finite_or_throw(const number& n) {
    const double v = to_double(n);
    if (!std::isfinite(v))
        throw std::invalid_argument("not a finite number");
    return v;
}

std::int64_t to_pixel(const number& n) {
    if (const auto* i = std::get_if<std::int64_t>(&n))
        return *i;
    return static_cast<std::int64_t>(std::clamp(std::round(finite_or_throw(n)), -1e9, 1e9));
}

std::unique_ptr<uinput_device> make_keyboard_device() {
    try {
        return uinput_device::keyboard();
    } catch (const std::system_error&) {
        note_problem(error::no_uinput,
                     "keyloom: replays can't type or point: no access to /dev/uinput (see README)");
        return nullptr;
    }
}

// A key as it went down: on Keyloom's keyboard by its code, or on the virtual keyboard by its
// keysym.
struct typed_key {
    key k;
    bool on_virtual = false;
    std::uint16_t code = 0;
    std::uint32_t keysym = 0;
};

// The one keyboard device and compositor connection every keyboard controller types through.
// Every member is used under `mutex`.
struct keyboard_session {
    std::mutex mutex;
    std::unique_ptr<uinput_device> device = make_keyboard_device();
    seat_link seat;
    std::unique_ptr<layout_switch> layouts = make_layout_switch();
    std::vector<typed_key> down; // in the order pressed
    bool keymap_waited = false;
    bool device_unsynced = false; // events went to the device since the compositor last synced
    double last_key_sent = 0;

    bool code_down(std::uint16_t code) const {
        return std::any_of(down.begin(), down.end(),
                           [&](const typed_key& t) { return !t.on_virtual && t.code == code; });
    }

    std::vector<std::uint16_t> held_codes() const {
        std::vector<std::uint16_t> codes;
        for (const typed_key& t : down)
            if (!t.on_virtual && std::find(codes.begin(), codes.end(), t.code) == codes.end())
                codes.push_back(t.code);
        return codes;
    }

    void key_event(std::uint16_t code, bool pressed) {
        device->event(EV_KEY, code, pressed ? 1 : 0);
        device->report();
        device_unsynced = true;
        last_key_sent = monotonic_now();
    }

    // The kernel drops a press of a key that is down: it is let go first, so the press types.
    void press_code(std::uint16_t code) {
        if (code_down(code))
            key_event(code, false);
        key_event(code, true);
    }

    void type_plan(const key_strokes& plan) {
        for (std::uint16_t c : plan.lift)
            key_event(c, false);
        for (std::uint16_t c : plan.press)
            key_event(c, true);
        press_code(plan.code);
        for (auto it = plan.press.rbegin(); it != plan.press.rend(); ++it)
            key_event(*it, false);
        for (auto it = plan.lift.rbegin(); it != plan.lift.rend(); ++it)
            key_event(*it, true);
    }

    // Before the layout is switched: the keys sent are typed in the layout they were sent
    // for. KWin reads the devices on a thread of its own, so the round trip doesn't prove its
    // main thread has a key yet (switched back at once, a key was seen typed in the layout
    // switched back to).
    void settle_keys() {
        sync_device();
        sleep_until(last_key_sent + key_settle);
    }

    // Whatever the device sent so far has reached the compositor.
    void sync_device() {
        if (device_unsynced)
            seat.sync();
        device_unsynced = false;
    }

    // The virtual keyboard reaches the compositor by another way than the device: whatever the
    // device sent first is handled before, and the virtual key before what the device sends
    // next.
    void virtual_event(std::uint32_t keysym, bool pressed) {
        sync_device();
        seat.virtual_key(keysym, pressed);
        seat.sync();
    }

    // The modifiers locked for what the device types, as the compositor lights them on it,
    // once it has handled what the device sent (a recorded Caps Lock among it).
    xkb_mod_mask_t locked_mods(xkb_keymap& map) {
        sync_device();
        const unsigned leds = device->leds();
        xkb_mod_mask_t mods = 0;
        for (const auto& [led, name] :
             {std::pair{LED_CAPSL, XKB_MOD_NAME_CAPS}, std::pair{LED_NUML, XKB_MOD_NAME_NUM}})
            if ((leds & (1u << led)) != 0)
                if (const xkb_mod_index_t i = xkb_keymap_mod_get_index(&map, name);
                    i != XKB_MOD_INVALID && i < 32)
                    mods |= 1u << i;
        return mods;
    }

    xkb_keymap* keymap() {
        const double patience = keymap_waited ? 0 : keymap_patience;
        keymap_waited = true;
        return seat.keymap(patience);
    }

    // The layout the compositor types keys in now: keys sent before count (a recorded layout
    // switch among them); nothing where the compositor doesn't tell.
    std::optional<std::uint32_t> active_layout() {
        if (!layouts)
            return std::nullopt;
        sync_device();
        return layouts->active();
    }

    // Types a keysym with a key of another layout of the keymap than `active`, with the
    // modifiers `locked` locked: switched to for the press, and back once the compositor has
    // handled it.
    std::optional<key_strokes> press_in_other_layout(xkb_keymap& map, std::uint32_t keysym,
                                                     std::uint32_t active, xkb_mod_mask_t locked) {
        for (std::uint32_t l = 0; l < xkb_keymap_num_layouts(&map); ++l) {
            if (l == active)
                continue;
            auto plan = plan_keysym(map, keysym, l, held_codes(), locked);
            if (!plan)
                continue;
            settle_keys();
            if (!layouts->activate(l))
                return std::nullopt;
            type_plan(*plan);
            settle_keys();
            layouts->activate(active);
            return plan;
        }
        return std::nullopt;
    }

    // Types a keysym through the layout in use, or another layout of the keymap where the
    // compositor switches layouts for Keyloom, or else, if `any_char`, on the virtual keyboard.
    typed_key press_keysym(const key& k, std::uint32_t keysym, bool any_char) {
        // Asked first: waiting for the compositor takes in what it sent, a new keymap too,
        // which ends the one before.
        // Where the compositor doesn't tell, the first layout, and no other: switching back
        // would need to know where to.
        const std::optional<std::uint32_t> active = active_layout();
        if (xkb_keymap* current = keymap()) {
            // Kept while planning: switching layouts waits for the compositor again.
            const std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> map(
                xkb_keymap_ref(current), &xkb_keymap_unref);
            const xkb_mod_mask_t locked = locked_mods(*map);
            if (auto plan = plan_keysym(*map, keysym, active.value_or(0), held_codes(), locked)) {
                type_plan(*plan);
                return {k, false, plan->code, keysym};
            }
            if (active)
                if (auto plan = press_in_other_layout(*map, keysym, *active, locked))
                    return {k, false, plan->code, keysym};
        }
        if (any_char && seat.has_virtual_keyboard()) {
            virtual_event(keysym, true);
            return {k, true, 0, keysym};
        }
        throw key_refused("the layout has no key for it");
    }

    typed_key press(const key& k) {
        switch (k.kind) {
        case key_kind::named:
            if (const std::uint16_t code = evdev_code_for(k.name)) {
                press_code(code);
                return {k, false, code, 0};
            }
            return press_keysym(k, keysym_for_codeless(k.name), false);
        case key_kind::character: {
            // Surrogates and numbers past Unicode are no characters, though xkbcommon maps them.
            const xkb_keysym_t sym = (k.value >= 0xd800 && k.value <= 0xdfff) || k.value > 0x10ffff
                                         ? XKB_KEY_NoSymbol
                                         : xkb_utf32_to_keysym(k.value);
            if (sym == XKB_KEY_NoSymbol)
                throw key_refused("not a character");
            return press_keysym(k, sym, true);
        }
        case key_kind::code:
            // A keysym by its number, as X11 writes keys with neither name nor character.
            if (k.value == 0 || k.value > 0x1fffffff || k.value == XKB_KEY_VoidSymbol)
                throw key_refused("not a keysym");
            return press_keysym(k, k.value, xkb_keysym_to_utf32(k.value) != 0);
        }
        throw key_refused("not a key");
    }

    void release(const typed_key& t) {
        if (t.on_virtual)
            virtual_event(t.keysym, false);
        else if (!code_down(t.code))
            key_event(t.code, false);
    }
};

std::shared_ptr<keyboard_session> shared_keyboard() {
    static std::mutex guard;
    static std::weak_ptr<keyboard_session> current;
    std::lock_guard lock(guard);
    std::shared_ptr<keyboard_session> session = current.lock();
    if (!session) {
        session = std::make_shared<keyboard_session>();
        current = session;
    }
    return session;
}

class wayland_keyboard final : public keyboard_controller {
public:
    explicit wayland_keyboard(std::shared_ptr<keyboard_session> s) : session_(std::move(s)) {}

    void press(const key& k) override {
        std::lock_guard lock(session_->mutex);
        if (!session_->device)
            throw std::runtime_error("no access to /dev/uinput");
        session_->device->wait_until_taken();
        session_->down.push_back(session_->press(k));
    }

    void release(const key& k) override {
        std::lock_guard lock(session_->mutex);
        auto& down = session_->down;
        const auto it =
            std::find_if(down.rbegin(), down.rend(), [&](const typed_key& t) { return t.k == k; });
        if (it != down.rend()) {
            const typed_key t = *it;
            down.erase(std::next(it).base());
            session_->release(t);
            return;
        }
        // Never pressed here: a named key is let go all the same (the kernel ignores the
        // release of a key that is up); nothing else can be down.
        if (k.kind == key_kind::named && session_->device)
            if (const std::uint16_t code = evdev_code_for(k.name);
                code != 0 && !session_->code_down(code))
                session_->key_event(code, false);
    }

    void restore() override {
        std::lock_guard lock(session_->mutex);
        auto& down = session_->down;
        while (!down.empty()) {
            const typed_key t = down.back();
            down.pop_back();
            try {
                session_->release(t);
            } catch (const std::exception&) {
                // The others are let go all the same.
            }
        }
    }

private:
    std::shared_ptr<keyboard_session> session_;
};

constexpr std::array<unsigned, 5> pointer_buttons{BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE,
                                                  BTN_EXTRA};

// The numbers X11 gives the buttons, which files name them by; a number the pointer doesn't
// have is the right button.
unsigned button_code(mouse_button b) {
    switch (b.kind) {
    case button_kind::left:
        return BTN_LEFT;
    case button_kind::middle:
        return BTN_MIDDLE;
    case button_kind::right:
        return BTN_RIGHT;
    case button_kind::x1:
        return BTN_SIDE;
    case button_kind::x2:
        return BTN_EXTRA;
    case button_kind::other:
        switch (b.number) {
        case 1:
            return BTN_LEFT;
        case 2:
            return BTN_MIDDLE;
        case 8:
            return BTN_SIDE;
        case 9:
            return BTN_EXTRA;
        default:
            return BTN_RIGHT;
        }
    }
    return BTN_RIGHT;
}

// The one pointer device every mouse controller moves. It is made as soon as Qt knows the
// desktop, long before a replay as a rule: a compositor takes a new device in only some time
// after it sees it, and drops what comes before. It is made again when the desktop changes.
// Every member is used under `mutex`.
struct pointer_session {
    std::mutex mutex;
    std::unique_ptr<uinput_device> device;
    desktop_rect area;
    int last_x = 0; // what the axes last had: a new device's are 0
    int last_y = 0;
    std::array<bool, pointer_buttons.size()> held{};
    wheel_axis vertical;
    wheel_axis horizontal;

    // Makes the device for `now` unless it has it already.
    void fit(const desktop_rect& now) {
        if (device && now == area)
            return;
        device.reset();
        device = uinput_device::pointer(now.width, now.height);
        area = now;
        last_x = 0;
        last_y = 0;
    }

    void ready() {
        const std::optional<desktop_rect> now = desktop_area();
        if (!now)
            throw std::runtime_error("the desktop's size is not known yet");
        const bool made = !device || *now != area;
        fit(*now);
        device->wait_until_taken();
        if (made) {
            // Buttons held on the device that went are held on this one.
            for (std::size_t i = 0; i < pointer_buttons.size(); ++i)
                if (held[i])
                    device->event(EV_KEY, pointer_buttons[i], 1);
            device->report();
        }
    }

    // The kernel passes on only a value that differs from the axis's last: one that doesn't
    // is sent after a step beside it, in the same frame, so the pointer still goes there
    // after another device moved it away.
    void axis(unsigned code, std::int64_t value, int size, int& last) {
        const int v = static_cast<int>(std::clamp<std::int64_t>(value, 0, size - 1));
        if (v == last)
            device->event(EV_ABS, code, v == 0 ? 1 : v - 1);
        device->event(EV_ABS, code, v);
        last = v;
    }
};

std::shared_ptr<pointer_session> shared_pointer() {
    static std::mutex guard;
    static std::weak_ptr<pointer_session> current;
    std::lock_guard lock(guard);
    std::shared_ptr<pointer_session> session = current.lock();
    if (!session) {
        session = std::make_shared<pointer_session>();
        current = session;
        when_desktop_read(
            [weak = std::weak_ptr<pointer_session>(session)](const desktop_rect& now) {
                const std::shared_ptr<pointer_session> s = weak.lock();
                if (!s)
                    return;
                // On the GUI thread: a replay that holds the session makes the device itself.
                std::unique_lock lock(s->mutex, std::try_to_lock);
                if (!lock.owns_lock())
                    return;
                try {
                    s->fit(now);
                } catch (const std::system_error&) {
                    // No /dev/uinput: said at start-up; each replay fails on its own.
                }
            });
    }
    return session;
}

class wayland_mouse final : public mouse_controller {
public:
    explicit wayland_mouse(std::shared_ptr<pointer_session> s) : session_(std::move(s)) {}

    void set_position(number x, number y) override {
        const std::int64_t px = to_pixel(x);
        const std::int64_t py = to_pixel(y);
        pointer_session& s = *session_;
        std::lock_guard lock(s.mutex);
        s.ready();
        s.axis(ABS_X, px - s.area.x, s.area.width, s.last_x);
        s.axis(ABS_Y, py - s.area.y, s.area.height, s.last_y);
        s.device->report();
    }

    void press(mouse_button b) override { button(b, true); }
    void release(mouse_button b) override { button(b, false); }

    void scroll(number dx, number dy) override {
        const double h = finite_or_throw(dx);
        const double v = finite_or_throw(dy);
        pointer_session& s = *session_;
        std::lock_guard lock(s.mutex);
        s.ready();
        const wheel_turn up = take_wheel(s.vertical, v);
        const wheel_turn right = take_wheel(s.horizontal, h);
        bool any = false;
        const auto send = [&](unsigned code, long amount) {
            if (amount == 0)
                return;
            s.device->event(EV_REL, code, static_cast<int>(amount));
            any = true;
        };
        send(REL_WHEEL, up.clicks);
        send(REL_WHEEL_HI_RES, up.fine);
        send(REL_HWHEEL, right.clicks);
        send(REL_HWHEEL_HI_RES, right.fine);
        if (any)
            s.device->report();
    }

private:
    void button(mouse_button b, bool down) {
        const unsigned code = button_code(b);
        pointer_session& s = *session_;
        std::lock_guard lock(s.mutex);
        s.ready();
        s.device->event(EV_KEY, code, down ? 1 : 0);
        s.device->report();
        const auto at = std::find(pointer_buttons.begin(), pointer_buttons.end(), code);
        s.held[static_cast<std::size_t>(at - pointer_buttons.begin())] = down;
    }

    std::shared_ptr<pointer_session> session_;
};

} // namespace

std::unique_ptr<mouse_controller> make_mouse_controller() {
    return std::make_unique<wayland_mouse>(shared_pointer());
}

std::unique_ptr<keyboard_controller> make_keyboard_controller() {
    return std::make_unique<wayland_keyboard>(shared_keyboard());
}

} // namespace keyloom::wayland
