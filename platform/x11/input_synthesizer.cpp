// SPDX-License-Identifier: MIT
#include "platform/input_synthesizer.hpp"

#include "input/utf8.hpp"
#include "platform/clock.hpp"
#include "platform/x11/key_naming.hpp"
#include "platform/x11/keycode_pool.hpp"
#include "platform/x11/keysym_keys.hpp"
#include "platform/x11/keysym_rules.hpp"
#include "platform/x11/x11_platform.hpp"
#include "platform/x11/x_errors.hpp"
#include "platform/x11/xkb_key_plan.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace keyloom {

namespace {

// Wheel clicks per scroll call; a damaged file can't make one record inject for hours.
constexpr double max_clicks_per_scroll = 10'000;

// The part of the server's keymap that typing needs, copied into `out` (whose buffers are
// reused: the keymap is read again after every borrowing).
void read_keymap_table(const XkbDescRec& xkb, xkb_keymap_table& out) {
    const XkbClientMapRec& map = *xkb.map;
    out.min_code = xkb.min_key_code;
    out.max_code = xkb.max_key_code;
    out.types.resize(map.num_types);
    for (int i = 0; i < map.num_types; ++i) {
        const XkbKeyTypeRec& from = map.types[i];
        xkb_key_type& to = out.types[static_cast<std::size_t>(i)];
        to.levels = from.num_levels;
        to.mods = from.mods.mask;
        to.entries.clear();
        for (int e = 0; e < from.map_count; ++e)
            if (from.map[e].active)
                to.entries.push_back({from.map[e].mods.mask, from.map[e].level});
    }
    out.keysyms.resize(map.num_syms);
    for (int i = 0; i < map.num_syms; ++i)
        out.keysyms[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(map.syms[i]);
    out.keys.fill({});
    for (int c = xkb.min_key_code; c <= xkb.max_key_code; ++c) {
        const XkbSymMapRec& from = map.key_sym_map[c];
        xkb_key& to = out.keys[static_cast<std::size_t>(c)];
        to.groups = XkbNumGroups(from.group_info);
        to.width = from.width;
        to.first = from.offset;
        for (std::size_t g = 0; g < to.type.size(); ++g)
            to.type[g] = from.kt_index[g];
        switch (XkbOutOfRangeGroupAction(from.group_info)) {
        case XkbRedirectIntoRange:
            to.out_of_range = xkb_group_rule::redirect;
            to.redirect_group = XkbOutOfRangeGroupNumber(from.group_info);
            break;
        case XkbClampIntoRange:
            to.out_of_range = xkb_group_rule::clamp;
            break;
        default:
            to.out_of_range = xkb_group_rule::wrap;
            break;
        }
        to.modifiers = map.modmap[c];
    }
}

struct pressed_key {
    key k;
    KeyCode code = 0;
};

// The one X connection both controllers inject through, so that the order in which playback
// calls them is the order the server sees. Every member is used under `mutex`.
class x_session {
public:
    x_session();
    ~x_session();
    x_session(const x_session&) = delete;
    x_session& operator=(const x_session&) = delete;

    std::mutex mutex;

    Display* display() const { return display_.get(); }
    // How many buttons the server's pointer has, asked once.
    unsigned pointer_buttons = 0;

    // Types or releases a keysym, with the modifier state arranged around it; returns the
    // keycode used. `only_code` restricts it to one keycode (a release of an earlier press).
    // A keysym the layout lacks is typed through a spare keycode mapped to `borrow_as`.
    std::optional<KeyCode> key_event(KeySym keysym, KeySym borrow_as, bool press, bool plain,
                                     std::optional<KeyCode> only_code,
                                     std::unique_lock<std::mutex>& lock);
    void release_code(KeyCode code);
    // Gives every borrowed keycode back now (after its grace period), held ones released.
    void give_back_all(std::unique_lock<std::mutex>& lock);

private:
    void run_give_back(); // the give-back thread
    // Reads what the server has sent: keymap notices mark the keymap stale, state notices
    // update the known keyboard state.
    void read_notices();
    void refresh_keymap();
    // The keyboard state: tracked from the server's state notices, and asked for with a round
    // trip only after an injection of ours that involved a modifier, whose notices may still
    // be on their way.
    const keyboard_state& current_state();
    void load_keymap();
    keyboard_state read_state();
    void map_code(KeyCode code, KeySym keysym);
    void give_back_idle(double now);
    void used(KeyCode code, int held_change);
    // Presses a key with the modifiers arranged around it, or releases it.
    void apply_plan(const key_plan& plan, bool press);

    own_display_ptr display_;
    int xkb_event_base_ = 0;
    xkb_keymap_table keymap_;
    bool keymap_stale_ = true;
    keyboard_state state_;
    bool state_known_ = false;
    modifier_keys modifier_keys_;
    keycode_pool pool_;
    std::condition_variable borrowed_changed_; // with `mutex`
    bool ending_ = false;
    std::thread give_back_thread_;
};

x_session::x_session() {
    display_ = open_own_display();
    if (!display_)
        throw std::runtime_error("can't open the X display");
    pointer_buttons = static_cast<unsigned>(XGetPointerMapping(display(), nullptr, 0));
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display(), &event_base, &error_base, &major, &minor))
        throw std::runtime_error("the X server has no XTEST extension");
    xkb_event_base_ = xkb_event_base(display());
    // Layout changes (setxkbmap, a desktop's layout switcher) and our own borrowing arrive as
    // these; the keymap is read again before the next key.
    unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display(), XkbUseCoreKbd, mask, mask);
    // Changes of the modifiers, locks and group, whoever makes them, so that typing a key
    // doesn't need a round trip to learn them.
    const unsigned long state_details = XkbModifierStateMask | XkbModifierLatchMask |
                                        XkbModifierLockMask | XkbGroupStateMask |
                                        XkbGroupLatchMask | XkbGroupLockMask;
    XkbSelectEventDetails(display(), XkbUseCoreKbd, XkbStateNotify, state_details, state_details);
    XSync(display(), False);
    give_back_thread_ = std::thread([this] { run_give_back(); });
}

x_session::~x_session() {
    std::unique_lock lock(mutex);
    ending_ = true;
    borrowed_changed_.notify_all();
    lock.unlock();
    give_back_thread_.join();
    lock.lock();
    give_back_all(lock);
}

void x_session::give_back_all(std::unique_lock<std::mutex>& lock) {
    if (pool_.borrowed.empty())
        return;
    // Clients still look up the symbols of the last keys typed.
    const double last = last_use(pool_);
    lock.unlock();
    sleep_until(last + keycode_grace_period);
    lock.lock();
    for (const borrowed_key& b : pool_.borrowed) {
        if (b.held > 0)
            XTestFakeKeyEvent(display(), b.code, False, CurrentTime);
        map_code(b.code, NoSymbol);
    }
    pool_.borrowed.clear();
    keymap_stale_ = true;
    XSync(display(), False);
}

void x_session::run_give_back() {
    std::unique_lock lock(mutex);
    while (!ending_) {
        const std::optional<double> next = next_give_back(pool_);
        if (!next) {
            borrowed_changed_.wait(lock);
            continue;
        }
        const double left = *next - monotonic_now();
        if (left > 0) {
            borrowed_changed_.wait_for(lock, std::chrono::duration<double>(left));
            continue;
        }
        give_back_idle(monotonic_now());
        XFlush(display());
    }
}

void x_session::read_notices() {
    // Reads without blocking whatever has arrived.
    while (XEventsQueued(display(), QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display(), &event);
        const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (event.type == xkb_event_base_ && xkb.any.xkb_type == XkbStateNotify) {
            state_ = {xkb.state.group, xkb.state.mods,
                      static_cast<unsigned>(xkb.state.locked_mods | xkb.state.latched_mods)};
        } else {
            keymap_stale_ = true;
        }
    }
}

const keyboard_state& x_session::current_state() {
    read_notices();
    if (!state_known_) {
        state_ = read_state();
        // Notices read during that round trip are older than its answer.
        while (XEventsQueued(display(), QueuedAlready) > 0) {
            XEvent event;
            XNextEvent(display(), &event);
            const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
            if (event.type != xkb_event_base_ || xkb.any.xkb_type != XkbStateNotify)
                keymap_stale_ = true;
        }
        state_known_ = true;
    }
    return state_;
}

void x_session::refresh_keymap() {
    if (keymap_stale_)
        load_keymap();
}

void x_session::load_keymap() {
    const keymap_ptr xkb(
        XkbGetMap(display(), XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd));
    if (!xkb)
        throw std::runtime_error("can't read the keymap");
    read_keymap_table(*xkb, keymap_);
    keymap_stale_ = false;
    modifier_keys_ = find_modifier_keys(keymap_);
    // A new layout drops our borrowed symbols with the rest of the old keymap.
    forget_dropped(pool_, [&](std::uint8_t code) { return keysym_at(keymap_, code, 0, 0); });
}

keyboard_state x_session::read_state() {
    XkbStateRec st{};
    if (XkbGetState(display(), XkbUseCoreKbd, &st) != Success)
        throw std::runtime_error("can't read the keyboard state");
    return {st.group, st.mods, static_cast<unsigned>(st.locked_mods | st.latched_mods)};
}

void x_session::map_code(KeyCode code, KeySym keysym) {
    std::array<KeySym, 2> syms{keysym, keysym};
    XChangeKeyboardMapping(display(), code, static_cast<int>(syms.size()), syms.data(), 1);
}

void x_session::give_back_idle(double now) {
    const std::vector<std::uint8_t> idle = take_idle(pool_, now);
    for (std::uint8_t code : idle)
        map_code(code, NoSymbol);
    if (!idle.empty()) {
        XSync(display(), False);
        keymap_stale_ = true;
    }
}

void x_session::used(KeyCode code, int held_change) {
    if (note_use(pool_, code, held_change, monotonic_now()))
        borrowed_changed_.notify_all();
}

void x_session::apply_plan(const key_plan& plan, bool press) {
    Display* d = display();
    // A release lets go of its key alone. The modifiers its press needed were set and given
    // back around the press; any change around the release would reach shortcuts and games
    // as key presses of their own.
    if (!press) {
        if (changes_state(keymap_, plan.code))
            state_known_ = false;
        XTestFakeKeyEvent(d, plan.code, False, CurrentTime);
        return;
    }
    std::vector<std::uint8_t> released;
    if (plan.release_mods != 0) {
        // Only keys that are down hold a modifier; lift those that hold one in the way.
        std::array<char, 32> down{};
        XQueryKeymap(d, down.data());
        released = keys_to_lift(keymap_, down, plan.release_mods, plan.code);
    }
    const std::vector<std::uint8_t> pressed = keys_to_press(modifier_keys_, plan.press_mods);

    // A modifier, lock or group key of ours changes the state; its notices are yet to come.
    if (!pressed.empty() || !released.empty() || changes_state(keymap_, plan.code))
        state_known_ = false;

    for (KeyCode c : released)
        XTestFakeKeyEvent(d, c, False, CurrentTime);
    for (KeyCode c : pressed)
        XTestFakeKeyEvent(d, c, True, CurrentTime);
    XTestFakeKeyEvent(d, plan.code, press ? True : False, CurrentTime);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
        XTestFakeKeyEvent(d, *it, False, CurrentTime);
    for (auto it = released.rbegin(); it != released.rend(); ++it)
        XTestFakeKeyEvent(d, *it, True, CurrentTime);
}

std::optional<KeyCode> x_session::key_event(KeySym keysym, KeySym borrow_as, bool press, bool plain,
                                            std::optional<KeyCode> only_code,
                                            std::unique_lock<std::mutex>& lock) {
    // Keysyms are 29-bit numbers (keysym_for() allows no more).
    const auto sym = static_cast<std::uint32_t>(keysym);
    const auto borrowed_sym = static_cast<std::uint32_t>(borrow_as);
    for (;;) {
        const keyboard_state state = current_state();
        refresh_keymap();
        give_back_idle(monotonic_now());
        if (keymap_stale_)
            load_keymap();
        const std::bitset<256> ours = borrowed_codes(pool_);
        const unsigned pressable = modifier_keys_.pressable;
        std::optional<key_plan> plan =
            find_key(keymap_, sym, plain, only_code, state, pressable, ours);
        if (!plan && plain)
            plan = find_key(keymap_, sym, false, only_code, state, pressable, ours);
        // A keycode borrowed for it before.
        if (!plan && borrowed_sym != sym)
            plan = find_key(keymap_, borrowed_sym, false, only_code, state, pressable, ours);
        if (!plan && press && !only_code && may_borrow_keysym(sym)) {
            const borrowing b =
                borrow(pool_, spare_keycodes(keymap_), borrowed_sym, monotonic_now());
            if (!b.code && !b.retry_at)
                return std::nullopt;
            if (!b.code) {
                // Every spare is still in its grace period: wait outside the lock.
                lock.unlock();
                sleep_until(*b.retry_at);
                lock.lock();
                continue;
            }
            map_code(*b.code, borrow_as);
            XSync(display(), False);
            keymap_stale_ = true;
            // The borrowed keycode has the symbol on every level: no modifier matters.
            plan = key_plan{*b.code, 0, 0, 0};
        }
        if (!plan)
            return std::nullopt;
        apply_plan(*plan, press);
        used(plan->code, press ? 1 : -1);
        XFlush(display());
        return plan->code;
    }
}

void x_session::release_code(KeyCode code) {
    XTestFakeKeyEvent(display(), code, False, CurrentTime);
    used(code, -1);
    XFlush(display());
}

std::shared_ptr<x_session> shared_session() {
    static std::mutex guard;
    static std::weak_ptr<x_session> current;
    std::lock_guard lock(guard);
    std::shared_ptr<x_session> session = current.lock();
    if (!session) {
        session = std::make_shared<x_session>();
        current = session;
    }
    return session;
}

double finite_or_throw(const number& n) {
    double v = to_double(n);
    if (!std::isfinite(v))
        throw std::invalid_argument("not a finite number");
    return v;
}

// The wire holds 16-bit coordinates; the server clamps to the screen.
int to_coordinate(const number& n) {
    if (const auto* i = std::get_if<std::int64_t>(&n))
        return static_cast<int>(std::clamp<std::int64_t>(*i, -32768, 32767));
    return static_cast<int>(std::clamp(std::round(finite_or_throw(n)), -32768.0, 32767.0));
}

// The core protocol's button numbers, the same the listener names (8 and 9 are the side
// buttons); buttons 4 to 7 are the wheel. A button beyond the pointer's `buttons` (the server
// refuses it) is the right button.
unsigned x_button(mouse_button b, unsigned buttons) {
    unsigned number = 3;
    switch (b.kind) {
    case button_kind::left:
        number = 1;
        break;
    case button_kind::middle:
        number = 2;
        break;
    case button_kind::right:
        break;
    case button_kind::x1:
        number = 8;
        break;
    case button_kind::x2:
        number = 9;
        break;
    case button_kind::other:
        if (b.number >= 1)
            number = b.number;
        break;
    }
    return number <= buttons ? number : 3;
}

class x_mouse final : public mouse_controller {
public:
    explicit x_mouse(std::shared_ptr<x_session> s) : session_(std::move(s)) {}

    void set_position(number x, number y) override {
        int px = to_coordinate(x);
        int py = to_coordinate(y);
        std::lock_guard lock(session_->mutex);
        XTestFakeMotionEvent(session_->display(), 0, px, py, CurrentTime);
        XFlush(session_->display());
    }

    void press(mouse_button b) override { button(b, true); }
    void release(mouse_button b) override { button(b, false); }

    void scroll(number dx, number dy) override {
        double h = finite_or_throw(dx);
        double v = finite_or_throw(dy);
        std::lock_guard lock(session_->mutex);
        // Fractions (fine wheels) add up until they make a whole click.
        long up = take_clicks(pending_dy_, v);
        long right = take_clicks(pending_dx_, h);
        Display* d = session_->display();
        click(d, up > 0 ? 4 : 5, std::labs(up));
        click(d, right > 0 ? 7 : 6, std::labs(right));
        // Waits until the server has taken the clicks in: a replay stopped between two wheel
        // steps then leaves no backlog of clicks behind in the server's queue.
        XSync(d, False);
    }

private:
    void button(mouse_button b, bool down) {
        std::lock_guard lock(session_->mutex);
        Display* d = session_->display();
        XTestFakeButtonEvent(d, x_button(b, session_->pointer_buttons), down ? True : False,
                             CurrentTime);
        XFlush(d);
        if (take_x_error(d) != 0)
            throw std::runtime_error("the X server refused a request");
    }

    static long take_clicks(double& pending, double amount) {
        pending = std::clamp(pending + amount, -max_clicks_per_scroll, max_clicks_per_scroll);
        double whole = std::trunc(pending + std::copysign(1e-9, pending));
        pending -= whole;
        if (std::fabs(pending) < 1e-9)
            pending = 0;
        return static_cast<long>(whole);
    }

    static void click(Display* d, unsigned number, long times) {
        for (long i = 0; i < times; ++i) {
            XTestFakeButtonEvent(d, number, True, CurrentTime);
            XTestFakeButtonEvent(d, number, False, CurrentTime);
        }
    }

    std::shared_ptr<x_session> session_;
    double pending_dx_ = 0; // under session_->mutex
    double pending_dy_ = 0;
};

// The keysym a key names in the file.
KeySym any_keysym_for(const key& k) {
    switch (k.kind) {
    case key_kind::named:
        return keysym_for_named_key(k.name);
    case key_kind::character:
        // Surrogates and numbers past Unicode are no characters, though xkbcommon maps them.
        if (is_surrogate(k.value) || k.value > 0x10ffff)
            return 0;
        return xkb_utf32_to_keysym(k.value);
    case key_kind::code:
        // Keysyms are 29-bit numbers; VoidSymbol means "no symbol".
        return k.value <= 0x1fffffff && k.value != XK_VoidSymbol ? k.value : 0;
    }
    return 0;
}

// The keysym a spare keycode is mapped to for a key the layout lacks. A character beyond
// Latin-1 gets its Unicode keysym: the legacy one xkbcommon gives for some is read as another
// character by Xlib, GTK and xterm (the compatibility jamo U+3131 ㄱ as 0x0ea1, which they take
// for U+1101), while every client reads a Unicode keysym as its character.
KeySym borrowed_keysym_for(const key& k, KeySym sym) {
    if (k.kind == key_kind::character && k.value > 0xff)
        return 0x1000000 + k.value;
    return sym;
}

// The keysym a key stands for; 0 when it has none, or when it is one the server acts on.
KeySym keysym_for(const key& k) {
    const KeySym sym = any_keysym_for(k);
    return is_server_action_keysym(static_cast<std::uint32_t>(sym)) ? NoSymbol : sym;
}

class x_keyboard final : public keyboard_controller {
public:
    explicit x_keyboard(std::shared_ptr<x_session> s) : session_(std::move(s)) {}

    void press(const key& k) override {
        KeySym sym = keysym_for(k);
        if (sym == NoSymbol)
            throw key_refused("the key has no X keysym");
        std::unique_lock lock(session_->mutex);
        std::optional<KeyCode> code = session_->key_event(
            sym, borrowed_keysym_for(k, sym), true, k.kind == key_kind::named, std::nullopt, lock);
        if (!code)
            throw key_refused("no keycode is free to type the key");
        if (take_x_error(session_->display()) != 0) {
            // Whatever the server took of it must not stay down.
            session_->release_code(*code);
            throw key_refused("the X server refused a request");
        }
        auto it = std::find_if(pressed_.begin(), pressed_.end(),
                               [&](const pressed_key& p) { return p.k == k; });
        if (it != pressed_.end())
            it->code = *code;
        else
            pressed_.push_back({k, *code});
    }

    void release(const key& k) override {
        KeySym sym = keysym_for(k);
        if (sym == NoSymbol)
            throw key_refused("the key has no X keysym");
        std::unique_lock lock(session_->mutex);
        auto it = std::find_if(pressed_.begin(), pressed_.end(),
                               [&](const pressed_key& p) { return p.k == k; });
        std::optional<KeyCode> used;
        if (it != pressed_.end()) {
            used = it->code;
            pressed_.erase(it);
        }
        bool named = k.kind == key_kind::named;
        // The release goes to the keycode the press went to, even after a layout change; a
        // release with no press before it goes to wherever the key is now (and nowhere if the
        // keymap has no such key: nothing is down).
        std::optional<KeyCode> done =
            session_->key_event(sym, borrowed_keysym_for(k, sym), false, named, used, lock);
        if (!done && used)
            session_->release_code(*used);
    }

    void restore() override {
        std::unique_lock lock(session_->mutex);
        pressed_.clear();
        session_->give_back_all(lock);
    }

private:
    std::shared_ptr<x_session> session_;
    std::vector<pressed_key> pressed_; // under session_->mutex
};

} // namespace

namespace x11 {

std::unique_ptr<mouse_controller> make_mouse_controller() {
    return std::make_unique<x_mouse>(shared_session());
}

std::unique_ptr<keyboard_controller> make_keyboard_controller() {
    return std::make_unique<x_keyboard>(shared_session());
}

} // namespace x11

} // namespace keyloom
