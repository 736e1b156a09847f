#include "platform/input_synthesizer.hpp"

#include "platform/clock.hpp"
#include "platform/x11/keysym_keys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace keyloom {

namespace {

// A borrowed keycode is given back only this long after its last use: clients look a key's
// symbol up when they handle the event, and a mapping restored before that makes them type
// the wrong character.
constexpr double give_back_delay = 0.05;
// Borrowed keycodes that stay unused this long are given back, by the session's own thread if
// no key follows, so the keyboard types as before soon after a replay; until then a replay of
// one odd character after another doesn't remap the keyboard each time.
constexpr double idle_give_back = 1.0;
// Wheel clicks per scroll call; a damaged file can't make one record inject for hours.
constexpr double max_clicks_per_scroll = 10'000;

struct display_closer {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using display_ptr = std::unique_ptr<Display, display_closer>;

struct keymap_freer {
    void operator()(XkbDescPtr d) const { XkbFreeKeyboard(d, 0, True); }
};
using keymap_ptr = std::unique_ptr<XkbDescRec, keymap_freer>;

bool is_lock_or_group_keysym(KeySym s) {
    return s == XK_Caps_Lock || s == XK_Shift_Lock || s == XK_Num_Lock || s == XK_Scroll_Lock ||
           s == XK_Mode_switch ||
           (s >= XK_ISO_Lock && s <= XK_ISO_Last_Group_Lock && s != XK_ISO_Level3_Shift &&
            s != XK_ISO_Level5_Shift);
}

bool is_plain_modifier_keysym(KeySym s) {
    return s == XK_Shift_L || s == XK_Shift_R || s == XK_ISO_Level3_Shift || s == XK_Control_L ||
           s == XK_Control_R || s == XK_Alt_L || s == XK_Alt_R || s == XK_Super_L ||
           s == XK_Super_R || s == XK_Meta_L || s == XK_Meta_R || s == XK_Hyper_L ||
           s == XK_Hyper_R || s == XK_ISO_Level5_Shift;
}

int level_for_mods(const XkbKeyTypeRec& type, unsigned mods) {
    unsigned relevant = mods & type.mods.mask;
    for (int i = 0; i < type.map_count; ++i) {
        const XkbKTMapEntryRec& entry = type.map[i];
        if (entry.active && entry.mods.mask == relevant)
            return entry.level;
    }
    return 0;
}

// The group a key uses when the keyboard is in `group`, by the key's own out-of-range rule.
std::optional<int> group_for_key(const XkbDescRec& xkb, KeyCode code, int group) {
    int groups = XkbKeyNumGroups(&xkb, code);
    if (groups == 0)
        return std::nullopt;
    if (group < groups)
        return group;
    unsigned info = XkbKeyGroupInfo(&xkb, code);
    switch (XkbOutOfRangeGroupAction(info)) {
    case XkbRedirectIntoRange: {
        int target = XkbOutOfRangeGroupNumber(info);
        return target < groups ? target : 0;
    }
    case XkbClampIntoRange:
        return groups - 1;
    default:
        return group % groups;
    }
}

// What the keyboard looks like right now, as far as typing one key goes.
struct keyboard_state {
    int group = 0;
    unsigned mods = 0;  // effective
    unsigned fixed = 0; // locked or latched: not ours to change for one key
};

// How to produce one keysym: the keycode, and the modifiers to press or release around it.
struct key_plan {
    KeyCode code = 0;
    unsigned press_mods = 0;
    unsigned release_mods = 0;
    int cost = 0;
};

// The cheapest way to bring `code` to `level` from `state`: the modifiers that matter for the
// key's type are set to a combination that selects that level, changing as few as possible and
// never a locked one.
std::optional<key_plan> plan_level(const XkbDescRec& xkb, KeyCode code, int group, int level,
                                   const keyboard_state& state, unsigned pressable) {
    const XkbKeyTypeRec& type = *XkbKeyKeyType(&xkb, code, group);
    unsigned relevant = type.mods.mask & 0xff;
    unsigned current = state.mods & relevant;
    unsigned fixed = state.fixed & relevant;
    std::optional<key_plan> best;
    // Walk every subset of the relevant modifiers (at most 8 bits).
    for (unsigned target = relevant;; target = (target - 1) & relevant) {
        bool keeps_fixed = (target & fixed) == fixed;
        bool can_press = (target & ~current & ~pressable) == 0;
        if (keeps_fixed && can_press && level_for_mods(type, target) == level) {
            int cost = std::popcount(target ^ current);
            if (!best || cost < best->cost)
                best = key_plan{code, target & ~current, current & ~target, cost};
        }
        if (target == 0)
            break;
    }
    return best;
}

struct borrowed_key {
    KeyCode code = 0;
    KeySym keysym = NoSymbol;
    double last_use = 0;
    int held = 0;
};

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

    // Types or releases a keysym, with the modifier state arranged around it; returns the
    // keycode used. `only_code` restricts it to one keycode (a release of an earlier press).
    std::optional<KeyCode> key_event(KeySym keysym, bool press, bool plain,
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
    std::optional<key_plan> find_key(KeySym keysym, bool plain, std::optional<KeyCode> only_code,
                                     const keyboard_state& state) const;
    // A keycode that types `keysym` on every level, or nothing yet when the spares are all
    // in their grace period (then `wait_until` says when to retry).
    std::optional<KeyCode> borrow(KeySym keysym, double& wait_until);
    void map_code(KeyCode code, KeySym keysym);
    void give_back_idle(double now);
    void note_use(KeyCode code, int held_change);
    void apply_plan(const key_plan& plan, bool press);

    display_ptr display_;
    int xkb_event_base_ = 0;
    keymap_ptr keymap_;
    bool keymap_stale_ = true;
    keyboard_state state_;
    bool state_known_ = false;
    std::array<KeyCode, 8> modifier_keys_{}; // a key that sets each real modifier, or 0
    unsigned pressable_mods_ = 0;
    std::vector<borrowed_key> borrowed_;
    std::condition_variable borrowed_changed_; // with `mutex`
    bool ending_ = false;
    std::thread give_back_thread_;
};

x_session::x_session() {
    display_.reset(XOpenDisplay(nullptr));
    if (!display_)
        throw std::runtime_error("can't open the X display");
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display(), &event_base, &error_base, &major, &minor))
        throw std::runtime_error("the X server has no XTEST extension");
    int opcode = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (!XkbQueryExtension(display(), &opcode, &xkb_event_base_, &error_base, &major, &minor))
        throw std::runtime_error("the X server has no XKEYBOARD extension");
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
    if (borrowed_.empty())
        return;
    double last = 0;
    for (const borrowed_key& b : borrowed_)
        last = std::max(last, b.last_use);
    // Clients still look up the symbols of the last keys typed.
    lock.unlock();
    sleep_until(last + give_back_delay);
    lock.lock();
    for (const borrowed_key& b : borrowed_) {
        if (b.held > 0)
            XTestFakeKeyEvent(display(), b.code, False, CurrentTime);
        map_code(b.code, NoSymbol);
    }
    borrowed_.clear();
    keymap_stale_ = true;
    XSync(display(), False);
}

void x_session::run_give_back() {
    std::unique_lock lock(mutex);
    while (!ending_) {
        double next = std::numeric_limits<double>::infinity();
        for (const borrowed_key& b : borrowed_)
            if (b.held == 0)
                next = std::min(next, b.last_use + idle_give_back);
        if (std::isinf(next)) {
            borrowed_changed_.wait(lock);
            continue;
        }
        const double left = next - monotonic_now();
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
    keymap_.reset(
        XkbGetMap(display(), XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd));
    if (!keymap_)
        throw std::runtime_error("can't read the keymap");
    keymap_stale_ = false;
    const XkbDescRec& xkb = *keymap_;

    modifier_keys_.fill(0);
    std::array<int, 8> rank{};
    for (int c = xkb.min_key_code; c <= xkb.max_key_code; ++c) {
        auto code = static_cast<KeyCode>(c);
        unsigned mods = xkb.map->modmap[code];
        if (mods == 0 || XkbKeyNumSyms(&xkb, code) == 0)
            continue;
        KeySym sym = XkbKeySymEntry(&xkb, code, 0, 0);
        if (is_lock_or_group_keysym(sym))
            continue;
        int r = is_plain_modifier_keysym(sym) ? 2 : 1;
        for (int bit = 0; bit < 8; ++bit) {
            if ((mods & (1U << bit)) && r > rank[bit]) {
                rank[bit] = r;
                modifier_keys_[bit] = code;
            }
        }
    }
    pressable_mods_ = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (modifier_keys_[bit] != 0)
            pressable_mods_ |= 1U << bit;

    // A new layout drops our borrowed symbols with the rest of the old keymap.
    std::erase_if(borrowed_, [&](const borrowed_key& b) {
        return XkbKeyNumSyms(&xkb, b.code) == 0 || XkbKeySymEntry(&xkb, b.code, 0, 0) != b.keysym;
    });
}

keyboard_state x_session::read_state() {
    XkbStateRec st{};
    if (XkbGetState(display(), XkbUseCoreKbd, &st) != Success)
        throw std::runtime_error("can't read the keyboard state");
    return {st.group, st.mods, static_cast<unsigned>(st.locked_mods | st.latched_mods)};
}

std::optional<key_plan> x_session::find_key(KeySym keysym, bool plain,
                                            std::optional<KeyCode> only_code,
                                            const keyboard_state& state) const {
    const XkbDescRec& xkb = *keymap_;
    std::optional<key_plan> best;
    bool best_borrowed = false;
    int best_level = 0;
    auto is_borrowed = [&](KeyCode code) {
        return std::any_of(borrowed_.begin(), borrowed_.end(),
                           [&](const borrowed_key& b) { return b.code == code; });
    };
    int first = only_code ? *only_code : xkb.min_key_code;
    int last = only_code ? *only_code : xkb.max_key_code;
    for (int c = first; c <= last; ++c) {
        auto code = static_cast<KeyCode>(c);
        std::optional<int> group = group_for_key(xkb, code, state.group);
        if (!group)
            continue;
        int width = XkbKeyGroupWidth(&xkb, code, *group);
        for (int level = 0; level < width; ++level) {
            if (XkbKeySymEntry(&xkb, code, level, *group) != keysym)
                continue;
            std::optional<key_plan> plan;
            if (plain) {
                // A named key is the key itself: whatever modifiers an earlier record holds
                // stay held, so that Ctrl+Alt+F1 replays as that combination.
                if (level == 0)
                    plan = key_plan{code, 0, 0, 0};
            } else {
                plan = plan_level(xkb, code, *group, level, state, pressable_mods_);
            }
            if (!plan)
                continue;
            bool borrowed = is_borrowed(code);
            // Cheapest first, then a key of the layout over one of ours, then the lower level.
            if (!best || std::tie(plan->cost, borrowed, level) <
                             std::tie(best->cost, best_borrowed, best_level)) {
                best = plan;
                best_borrowed = borrowed;
                best_level = level;
            }
        }
    }
    return best;
}

void x_session::map_code(KeyCode code, KeySym keysym) {
    std::array<KeySym, 2> syms{keysym, keysym};
    XChangeKeyboardMapping(display(), code, static_cast<int>(syms.size()), syms.data(), 1);
}

std::optional<KeyCode> x_session::borrow(KeySym keysym, double& wait_until) {
    const XkbDescRec& xkb = *keymap_;
    // A spare keycode: no symbol and no modifier. The high ones first: they are the furthest
    // from anything a real keyboard sends.
    for (int c = xkb.max_key_code; c >= xkb.min_key_code; --c) {
        auto code = static_cast<KeyCode>(c);
        bool taken = std::any_of(borrowed_.begin(), borrowed_.end(),
                                 [&](const borrowed_key& b) { return b.code == code; });
        if (!taken && XkbKeyNumSyms(&xkb, code) == 0 && xkb.map->modmap[code] == 0) {
            map_code(code, keysym);
            XSync(display(), False);
            borrowed_.push_back({code, keysym, monotonic_now(), 0});
            keymap_stale_ = true;
            return code;
        }
    }
    // None left: take over the least recently used borrowed keycode that is up and past its
    // grace period.
    double now = monotonic_now();
    borrowed_key* oldest = nullptr;
    for (borrowed_key& b : borrowed_)
        if (b.held == 0 && (!oldest || b.last_use < oldest->last_use))
            oldest = &b;
    if (!oldest)
        return std::nullopt;
    if (now < oldest->last_use + give_back_delay) {
        wait_until = oldest->last_use + give_back_delay;
        return std::nullopt;
    }
    map_code(oldest->code, keysym);
    XSync(display(), False);
    oldest->keysym = keysym;
    oldest->last_use = now;
    keymap_stale_ = true;
    return oldest->code;
}

void x_session::give_back_idle(double now) {
    bool changed = false;
    std::erase_if(borrowed_, [&](const borrowed_key& b) {
        if (b.held > 0 || now < b.last_use + idle_give_back)
            return false;
        map_code(b.code, NoSymbol);
        changed = true;
        return true;
    });
    if (changed) {
        XSync(display(), False);
        keymap_stale_ = true;
    }
}

void x_session::note_use(KeyCode code, int held_change) {
    for (borrowed_key& b : borrowed_) {
        if (b.code == code) {
            b.last_use = monotonic_now();
            b.held = std::max(0, b.held + held_change);
            borrowed_changed_.notify_all();
        }
    }
}

void x_session::apply_plan(const key_plan& plan, bool press) {
    Display* d = display();
    std::vector<KeyCode> released;
    if (plan.release_mods != 0) {
        // Only keys that are down hold a modifier; lift those that hold one in the way.
        std::array<char, 32> down{};
        XQueryKeymap(d, down.data());
        const XkbDescRec& xkb = *keymap_;
        for (int c = xkb.min_key_code; c <= xkb.max_key_code; ++c) {
            auto code = static_cast<KeyCode>(c);
            bool is_down = (down[code / 8] >> (code % 8)) & 1;
            if (is_down && code != plan.code && (xkb.map->modmap[code] & plan.release_mods))
                released.push_back(code);
        }
    }
    std::vector<KeyCode> pressed;
    for (int bit = 0; bit < 8; ++bit)
        if (plan.press_mods & (1U << bit))
            pressed.push_back(modifier_keys_[bit]);

    // A modifier, lock or group key of ours changes the state; its notices are yet to come.
    const XkbDescRec& keymap = *keymap_;
    if (!pressed.empty() || !released.empty() || keymap.map->modmap[plan.code] != 0 ||
        (XkbKeyNumSyms(&keymap, plan.code) > 0 &&
         is_lock_or_group_keysym(XkbKeySymEntry(&keymap, plan.code, 0, 0))))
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

std::optional<KeyCode> x_session::key_event(KeySym keysym, bool press, bool plain,
                                            std::optional<KeyCode> only_code,
                                            std::unique_lock<std::mutex>& lock) {
    for (;;) {
        const keyboard_state state = current_state();
        refresh_keymap();
        give_back_idle(monotonic_now());
        if (keymap_stale_)
            load_keymap();
        std::optional<key_plan> plan = find_key(keysym, plain, only_code, state);
        if (!plan && plain)
            plan = find_key(keysym, false, only_code, state);
        if (!plan && press && !only_code) {
            double wait_until = 0;
            std::optional<KeyCode> code = borrow(keysym, wait_until);
            if (!code && wait_until == 0)
                return std::nullopt;
            if (!code) {
                // Every spare is still in its grace period: wait outside the lock.
                lock.unlock();
                sleep_until(wait_until);
                lock.lock();
                continue;
            }
            // The borrowed keycode has the symbol on every level: no modifier matters.
            plan = key_plan{*code, 0, 0, 0};
        }
        if (!plan)
            return std::nullopt;
        apply_plan(*plan, press);
        note_use(plan->code, press ? 1 : -1);
        XFlush(display());
        return plan->code;
    }
}

void x_session::release_code(KeyCode code) {
    XTestFakeKeyEvent(display(), code, False, CurrentTime);
    note_use(code, -1);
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
// buttons); buttons 4 to 7 are the wheel.
unsigned x_button(mouse_button b) {
    switch (b.kind) {
    case button_kind::left:
        return 1;
    case button_kind::middle:
        return 2;
    case button_kind::right:
        return 3;
    case button_kind::x1:
        return 8;
    case button_kind::x2:
        return 9;
    case button_kind::other:
        break;
    }
    return b.number >= 1 && b.number <= 255 ? b.number : 3;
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

    void press(mouse_button b) override { button(x_button(b), true); }
    void release(mouse_button b) override { button(x_button(b), false); }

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
        XFlush(d);
    }

private:
    void button(unsigned number, bool down) {
        std::lock_guard lock(session_->mutex);
        XTestFakeButtonEvent(session_->display(), number, down ? True : False, CurrentTime);
        XFlush(session_->display());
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

// The keysym a key stands for; 0 when it has none.
KeySym keysym_for(const key& k) {
    switch (k.kind) {
    case key_kind::named:
        return keysym_for_named_key(k.name);
    case key_kind::character:
        // Surrogates and numbers past Unicode are no characters, though xkbcommon maps them.
        if ((k.value >= 0xd800 && k.value <= 0xdfff) || k.value > 0x10ffff)
            return 0;
        return xkb_utf32_to_keysym(k.value);
    case key_kind::code:
        // Keysyms are 29-bit numbers; VoidSymbol means "no symbol".
        return k.value <= 0x1fffffff && k.value != XK_VoidSymbol ? k.value : 0;
    }
    return 0;
}

class x_keyboard final : public keyboard_controller {
public:
    explicit x_keyboard(std::shared_ptr<x_session> s) : session_(std::move(s)) {}

    void press(const key& k) override {
        KeySym sym = keysym_for(k);
        if (sym == NoSymbol)
            throw key_refused("the key has no X keysym");
        std::unique_lock lock(session_->mutex);
        std::optional<KeyCode> code =
            session_->key_event(sym, true, k.kind == key_kind::named, std::nullopt, lock);
        if (!code)
            throw key_refused("no keycode is free to type the key");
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
        std::optional<KeyCode> done = session_->key_event(sym, false, named, used, lock);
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

std::unique_ptr<mouse_controller> make_mouse_controller() {
    return std::make_unique<x_mouse>(shared_session());
}

std::unique_ptr<keyboard_controller> make_keyboard_controller() {
    return std::make_unique<x_keyboard>(shared_session());
}

} // namespace keyloom
