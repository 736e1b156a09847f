// SPDX-License-Identifier: MIT
#include "platform/x11/xkb_key_plan.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <bit>
#include <tuple>

namespace keyloom {

namespace {

bool is_plain_modifier_keysym(std::uint32_t s) {
    return s == XK_Shift_L || s == XK_Shift_R || s == XK_ISO_Level3_Shift || s == XK_Control_L ||
           s == XK_Control_R || s == XK_Alt_L || s == XK_Alt_R || s == XK_Super_L ||
           s == XK_Super_R || s == XK_Meta_L || s == XK_Meta_R || s == XK_Hyper_L ||
           s == XK_Hyper_R || s == XK_ISO_Level5_Shift;
}

const xkb_key_type& type_of(const xkb_keymap_table& map, std::uint8_t code, int group) {
    return map.types[map.keys[code].type[static_cast<unsigned>(group) & 3]];
}

std::optional<int> key_group(const xkb_key& k, int group) {
    if (k.groups == 0)
        return std::nullopt;
    if (group < k.groups)
        return group;
    switch (k.out_of_range) {
    case xkb_group_rule::redirect:
        return k.redirect_group < k.groups ? k.redirect_group : 0;
    case xkb_group_rule::clamp:
        return k.groups - 1;
    case xkb_group_rule::wrap:
        break;
    }
    return group % k.groups;
}

// The level a key type selects with `mods` down; 0 when no entry matches.
int level_for_mods(const xkb_key_type& type, unsigned mods) {
    unsigned relevant = mods & type.mods;
    for (const xkb_key_type::level_entry& entry : type.entries)
        if (entry.mods == relevant)
            return entry.level;
    return 0;
}

// The cheapest way to bring `code` to `level` in `group` from `state`: the modifiers that
// matter for the key's type are set to a combination that selects that level, changing as
// few as possible, pressing only `pressable` ones and never changing a fixed one.
std::optional<key_plan> plan_level(const xkb_keymap_table& map, std::uint8_t code, int group,
                                   int level, const keyboard_state& state, unsigned pressable) {
    const xkb_key_type& type = type_of(map, code, group);
    unsigned relevant = type.mods & 0xff;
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

// Keysyms of keys that change the keyboard's locks or group rather than holding a modifier.
bool is_lock_or_group_keysym(std::uint32_t s) {
    return s == XK_Caps_Lock || s == XK_Shift_Lock || s == XK_Num_Lock || s == XK_Scroll_Lock ||
           s == XK_Mode_switch ||
           (s >= XK_ISO_Lock && s <= XK_ISO_Last_Group_Lock && s != XK_ISO_Level3_Shift &&
            s != XK_ISO_Level5_Shift);
}

// Whether the key has any keysym at all.
bool has_keysyms(const xkb_keymap_table& map, std::uint8_t code) {
    const xkb_key& k = map.keys[code];
    return k.groups > 0 && k.width > 0;
}

} // namespace

std::uint32_t keysym_at(const xkb_keymap_table& map, std::uint8_t code, int group, int level) {
    const xkb_key& k = map.keys[code];
    if (group < 0 || group >= k.groups || level < 0 || level >= k.width)
        return 0;
    std::size_t at = k.first + static_cast<std::size_t>(group * k.width + level);
    return at < map.keysyms.size() ? map.keysyms[at] : 0;
}

std::optional<int> group_for_key(const xkb_keymap_table& map, std::uint8_t code, int group) {
    return key_group(map.keys[code], group);
}

std::optional<key_plan> find_key(const xkb_keymap_table& map, std::uint32_t keysym, bool plain,
                                 std::optional<std::uint8_t> only_code, const keyboard_state& state,
                                 unsigned pressable, const std::bitset<256>& borrowed) {
    std::optional<key_plan> best;
    bool best_borrowed = false;
    int best_level = 0;
    int first = only_code ? *only_code : map.min_code;
    int last = only_code ? *only_code : map.max_code;
    for (int c = first; c <= last; ++c) {
        // Every key is looked at for every keysym typed: this loop stays lean.
        auto code = static_cast<std::uint8_t>(c);
        const xkb_key& k = map.keys[code];
        std::optional<int> group = key_group(k, state.group);
        if (!group)
            continue;
        const std::size_t row = k.first + static_cast<std::size_t>(*group * k.width);
        if (row + static_cast<std::size_t>(k.width) > map.keysyms.size())
            continue;
        const std::uint32_t* syms = map.keysyms.data() + row;
        const int width = std::min(type_of(map, code, *group).levels, k.width);
        for (int level = 0; level < width; ++level) {
            if (syms[level] != keysym) [[likely]]
                continue;
            std::optional<key_plan> plan;
            if (plain) {
                // A named key is the key itself: whatever modifiers an earlier record holds
                // stay held, so that Ctrl+Alt+F1 replays as that combination.
                if (level == 0)
                    plan = key_plan{code, 0, 0, 0};
            } else {
                plan = plan_level(map, code, *group, level, state, pressable);
            }
            if (!plan)
                continue;
            bool ours = borrowed[code];
            if (!best || std::tie(plan->cost, ours, level) <
                             std::tie(best->cost, best_borrowed, best_level)) {
                best = plan;
                best_borrowed = ours;
                best_level = level;
            }
        }
    }
    return best;
}

modifier_keys find_modifier_keys(const xkb_keymap_table& map) {
    modifier_keys out;
    std::array<int, 8> rank{};
    for (int c = map.min_code; c <= map.max_code; ++c) {
        auto code = static_cast<std::uint8_t>(c);
        unsigned mods = map.keys[code].modifiers;
        if (mods == 0 || !has_keysyms(map, code))
            continue;
        std::uint32_t sym = keysym_at(map, code, 0, 0);
        if (is_lock_or_group_keysym(sym))
            continue;
        int r = is_plain_modifier_keysym(sym) ? 2 : 1;
        for (int bit = 0; bit < 8; ++bit) {
            if ((mods & (1U << bit)) && r > rank[bit]) {
                rank[bit] = r;
                out.key[bit] = code;
            }
        }
    }
    for (int bit = 0; bit < 8; ++bit)
        if (out.key[bit] != 0)
            out.pressable |= 1U << bit;
    return out;
}

std::vector<std::uint8_t> keys_to_press(const modifier_keys& keys, unsigned mods) {
    std::vector<std::uint8_t> out;
    for (int bit = 0; bit < 8; ++bit)
        if (mods & (1U << bit))
            out.push_back(keys.key[bit]);
    return out;
}

std::vector<std::uint8_t> keys_to_lift(const xkb_keymap_table& map,
                                       const std::array<char, 32>& down, unsigned mods,
                                       std::uint8_t except) {
    std::vector<std::uint8_t> out;
    if (mods == 0)
        return out;
    for (int c = map.min_code; c <= map.max_code; ++c) {
        auto code = static_cast<std::uint8_t>(c);
        bool is_down = (down[code / 8] >> (code % 8)) & 1;
        if (is_down && code != except && (map.keys[code].modifiers & mods))
            out.push_back(code);
    }
    return out;
}

bool changes_state(const xkb_keymap_table& map, std::uint8_t code) {
    return map.keys[code].modifiers != 0 ||
           (has_keysyms(map, code) && is_lock_or_group_keysym(keysym_at(map, code, 0, 0)));
}

std::vector<std::uint8_t> spare_keycodes(const xkb_keymap_table& map) {
    std::vector<std::uint8_t> out;
    for (int c = map.max_code; c >= map.min_code; --c) {
        auto code = static_cast<std::uint8_t>(c);
        if (!has_keysyms(map, code) && map.keys[code].modifiers == 0)
            out.push_back(code);
    }
    return out;
}

} // namespace keyloom
