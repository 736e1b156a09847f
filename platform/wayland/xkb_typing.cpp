// SPDX-License-Identifier: MIT
#include "platform/wayland/xkb_typing.hpp"

#include "platform/wayland/evdev_keys.hpp"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <tuple>

namespace keyloom::wayland {

namespace {

// Keymaps' keycodes are the kernel's codes + 8.
constexpr xkb_keycode_t keycode_offset = 8;

struct state_deleter {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
using state_ptr = std::unique_ptr<xkb_state, state_deleter>;

state_ptr new_state(xkb_keymap& keymap) {
    return state_ptr(xkb_state_new(&keymap));
}

bool typable_code(xkb_keycode_t keycode) {
    return keycode > keycode_offset && keycode - keycode_offset <= last_keyboard_code;
}

bool is_keypad_code(std::uint16_t code) {
    switch (code) {
    case KEY_KPASTERISK:
    case KEY_KP7:
    case KEY_KP8:
    case KEY_KP9:
    case KEY_KPMINUS:
    case KEY_KP4:
    case KEY_KP5:
    case KEY_KP6:
    case KEY_KPPLUS:
    case KEY_KP1:
    case KEY_KP2:
    case KEY_KP3:
    case KEY_KP0:
    case KEY_KPDOT:
    case KEY_KPJPCOMMA:
    case KEY_KPENTER:
    case KEY_KPSLASH:
    case KEY_KPEQUAL:
    case KEY_KPPLUSMINUS:
    case KEY_KPCOMMA:
    case KEY_KPLEFTPAREN:
    case KEY_KPRIGHTPAREN:
        return true;
    default:
        return false;
    }
}

bool is_modifier_keysym(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || sym == XKB_KEY_ISO_Level3_Shift ||
           sym == XKB_KEY_ISO_Level5_Shift || sym == XKB_KEY_Mode_switch;
}

// For each modifier, the key that sets it alone while held: one whose own keysym is a
// modifier's (Shift_L, ISO_Level3_Shift) over any other, then a key Keyloom names (the right
// Alt over the keymaps' extra Level3 key), then the lower code.
std::array<std::uint16_t, 32> find_modifier_keys(xkb_keymap& keymap) {
    std::array<std::uint16_t, 32> keys{};
    std::array<std::tuple<bool, bool, xkb_keycode_t>, 32> best{};
    const xkb_keycode_t last = xkb_keymap_max_keycode(&keymap);
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(&keymap); kc <= last; ++kc) {
        if (!typable_code(kc))
            continue;
        state_ptr state = new_state(keymap);
        xkb_state_update_key(state.get(), kc, XKB_KEY_DOWN);
        const xkb_mod_mask_t held = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED);
        const xkb_mod_mask_t other = xkb_state_serialize_mods(
            state.get(),
            static_cast<xkb_state_component>(XKB_STATE_MODS_LATCHED | XKB_STATE_MODS_LOCKED));
        const xkb_layout_index_t group =
            xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
        if (std::popcount(held) != 1 || other != 0 || group != 0)
            continue;
        const int bit = std::countr_zero(held);
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(&keymap, kc, 0, 0, &syms);
        const auto code = static_cast<std::uint16_t>(kc - keycode_offset);
        // Lower ranks are better.
        const std::tuple<bool, bool, xkb_keycode_t> rank{
            !(count > 0 && is_modifier_keysym(syms[0])), !named_key_for_code(code).has_value(), kc};
        if (keys[static_cast<std::size_t>(bit)] == 0 ||
            rank < best[static_cast<std::size_t>(bit)]) {
            keys[static_cast<std::size_t>(bit)] = code;
            best[static_cast<std::size_t>(bit)] = rank;
        }
    }
    return keys;
}

// The modifiers a key sets while held, on a keyboard with nothing else down.
xkb_mod_mask_t mods_of(xkb_keymap& keymap, std::uint16_t code) {
    state_ptr state = new_state(keymap);
    xkb_state_update_key(state.get(), code + keycode_offset, XKB_KEY_DOWN);
    return xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED);
}

// Whether `keycode` types `keysym` in `layout`, with the modifiers `locked` locked, once
// `lift` is released and `press` is down.
bool types(xkb_keymap& keymap, xkb_keycode_t keycode, xkb_keysym_t keysym,
           xkb_layout_index_t layout, xkb_mod_mask_t locked, const std::vector<std::uint16_t>& held,
           const std::vector<std::uint16_t>& lift, const std::vector<std::uint16_t>& press) {
    state_ptr state = new_state(keymap);
    xkb_state_update_mask(state.get(), 0, 0, locked, 0, 0, layout);
    for (std::uint16_t code : held)
        xkb_state_update_key(state.get(), code + keycode_offset, XKB_KEY_DOWN);
    for (std::uint16_t code : lift)
        xkb_state_update_key(state.get(), code + keycode_offset, XKB_KEY_UP);
    for (std::uint16_t code : press)
        xkb_state_update_key(state.get(), code + keycode_offset, XKB_KEY_DOWN);
    if (xkb_state_key_get_layout(state.get(), keycode) != layout)
        return false;
    const xkb_keysym_t* syms = nullptr;
    return xkb_state_key_get_syms(state.get(), keycode, &syms) == 1 && syms[0] == keysym;
}

struct candidate {
    key_strokes strokes;
    std::tuple<bool, std::size_t, xkb_level_index_t, xkb_keycode_t> rank;
};

} // namespace

std::optional<key_strokes> plan_keysym(xkb_keymap& keymap, std::uint32_t keysym,
                                       std::uint32_t layout, const std::vector<std::uint16_t>& held,
                                       std::uint32_t locked) {
    const std::array<std::uint16_t, 32> modifier_keys = find_modifier_keys(keymap);
    xkb_mod_mask_t held_mods = 0;
    for (std::uint16_t code : held)
        held_mods |= mods_of(keymap, code);

    std::optional<candidate> best;
    const auto consider = [&](candidate c) {
        if (!best || c.rank < best->rank)
            best = std::move(c);
    };
    const xkb_keycode_t last = xkb_keymap_max_keycode(&keymap);
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(&keymap); kc <= last; ++kc) {
        if (!typable_code(kc) || layout >= xkb_keymap_num_layouts_for_key(&keymap, kc))
            continue;
        const auto code = static_cast<std::uint16_t>(kc - keycode_offset);
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(&keymap, kc, layout);
        const auto has_keysym = [&](xkb_level_index_t level) {
            const xkb_keysym_t* syms = nullptr;
            return xkb_keymap_key_get_syms_by_level(&keymap, kc, layout, level, &syms) == 1 &&
                   syms[0] == keysym;
        };
        bool on_key = false;
        for (xkb_level_index_t level = 0; level < levels && !on_key; ++level)
            on_key = has_keysym(level);
        if (!on_key)
            continue;
        // With a lock on, another level's modifiers may reach the keysym's level (Caps Lock
        // and Shift give a small letter): every level's are tried, and the state tells.
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            if (locked == 0 && !has_keysym(level))
                continue;
            std::array<xkb_mod_mask_t, 16> masks{};
            const std::size_t count = xkb_keymap_key_get_mods_for_level(&keymap, kc, layout, level,
                                                                        masks.data(), masks.size());
            for (std::size_t m = 0; m < count; ++m) {
                // The modifiers still missing, each by its key.
                std::vector<std::uint16_t> press;
                bool pressable = true;
                for (xkb_mod_mask_t missing = masks[m] & ~held_mods & ~locked; missing != 0;
                     missing &= missing - 1) {
                    const std::uint16_t key =
                        modifier_keys[static_cast<std::size_t>(std::countr_zero(missing))];
                    if (key == 0) {
                        pressable = false;
                        break;
                    }
                    if (std::find(press.begin(), press.end(), key) == press.end())
                        press.push_back(key);
                }
                if (!pressable)
                    continue;
                // The held keys may stay down, or those that set modifiers the level doesn't
                // want are let go around it.
                std::vector<std::uint16_t> lift;
                if (!types(keymap, kc, keysym, layout, locked, held, lift, press)) {
                    for (std::uint16_t h : held)
                        if ((mods_of(keymap, h) & ~masks[m]) != 0)
                            lift.push_back(h);
                    if (lift.empty() ||
                        !types(keymap, kc, keysym, layout, locked, held, lift, press))
                        continue;
                }
                const std::size_t cost = press.size() + lift.size();
                consider({{code, std::move(press), std::move(lift)},
                          {is_keypad_code(code), cost, level, kc}});
            }
        }
    }
    if (!best)
        return std::nullopt;
    return std::move(best->strokes);
}

std::string virtual_keymap_text(const std::vector<std::uint32_t>& keysyms) {
    std::string keycodes, symbols;
    for (std::size_t i = 0; i < keysyms.size(); ++i) {
        const std::string name = "<K" + std::to_string(i + 1) + ">";
        keycodes += "        " + name + " = " + std::to_string(i + 1 + keycode_offset) + ";\n";
        std::array<char, 64> sym_name{};
        if (xkb_keysym_get_name(keysyms[i], sym_name.data(), sym_name.size()) <= 0)
            sym_name = {'N', 'o', 'S', 'y', 'm', 'b', 'o', 'l'};
        symbols += "        key " + name + " { [ " + sym_name.data() + " ] };\n";
    }
    // The standard types and compatibility rules, so that every client compiles it as it does
    // any keymap.
    return std::string("xkb_keymap {\n") + "    xkb_keycodes \"" + virtual_keymap_name +
           "\" {\n        minimum = 8;\n        maximum = " +
           std::to_string(std::max<std::size_t>(keysyms.size() + keycode_offset, 9)) + ";\n" +
           keycodes + "    };\n" + "    xkb_types \"keyloom\" { include \"complete\" };\n" +
           "    xkb_compatibility \"keyloom\" { include \"complete\" };\n" +
           "    xkb_symbols \"keyloom\" {\n" + symbols + "    };\n};\n";
}

bool is_virtual_keymap_text(const std::string& text) {
    return text.find(std::string("xkb_keycodes \"") + virtual_keymap_name + "\"") !=
           std::string::npos;
}

} // namespace keyloom::wayland
