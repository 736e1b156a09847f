// SPDX-License-Identifier: MIT
#include "platform/x11/key_naming.hpp"

#include "platform/x11/keysym_keys.hpp"

#include <X11/Xutil.h>

#include <stdexcept>

namespace keyloom {

namespace {

// Bits 13 and 14 of an event's state hold the keyboard group.
constexpr unsigned group_bits = 0x6000;

// Modifiers that make shortcuts rather than characters: Ctrl+C is recorded as Control and 'c'.
constexpr unsigned shortcut_modifiers = ControlMask | Mod1Mask | Mod4Mask;

KeySym upper_case(KeySym keysym) {
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(keysym, &lower, &upper);
    return upper;
}

KeySym translate(XkbDescRec& keymap, unsigned keycode, unsigned state) {
    unsigned consumed = 0;
    KeySym keysym = NoSymbol;
    XkbTranslateKeyCode(&keymap, static_cast<KeyCode>(keycode), state, &consumed, &keysym);
    // A key type without Lock (digits, punctuation on most layouts) leaves Caps Lock unused;
    // it still turns a letter on such a key into a capital, as typing does.
    if ((state & LockMask) != 0 && (consumed & LockMask) == 0 && keysym != NoSymbol)
        keysym = upper_case(keysym);
    return keysym;
}

} // namespace

void keymap_deleter::operator()(XkbDescPtr keymap) const {
    XkbFreeKeyboard(keymap, XkbAllComponentsMask, True);
}

int xkb_event_base(Display* display) {
    int opcode = 0;
    int event_base = 0;
    int error_base = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor))
        throw std::runtime_error("the X server has no XKEYBOARD extension");
    return event_base;
}

keymap_ptr fetch_keymap(Display* display) {
    keymap_ptr keymap{XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd)};
    if (!keymap)
        throw std::runtime_error("the X server gave no keyboard mapping");
    return keymap;
}

key name_key(XkbDescRec& keymap, unsigned keycode, unsigned state) {
    KeySym base = translate(keymap, keycode, state & group_bits);
    KeySym looked_up = translate(keymap, keycode, state & ~shortcut_modifiers);
    return key_for_keysyms(static_cast<std::uint32_t>(base), static_cast<std::uint32_t>(looked_up));
}

key name_core_key(const core_keysyms& keysyms, unsigned state) {
    const std::size_t group = (state & group_bits) != 0 && (keysyms[2] || keysyms[3]) ? 2 : 0;
    const KeySym base = keysyms[group];
    KeySym looked_up = base;
    // The core protocol's rule: a key without a Shift symbol gives its symbol's capital.
    const bool shift = (state & ShiftMask) != 0;
    if (shift && keysyms[group + 1] != NoSymbol)
        looked_up = keysyms[group + 1];
    if ((shift && keysyms[group + 1] == NoSymbol) || (state & LockMask) != 0)
        looked_up = upper_case(looked_up);
    return key_for_keysyms(static_cast<std::uint32_t>(base), static_cast<std::uint32_t>(looked_up));
}

} // namespace keyloom
