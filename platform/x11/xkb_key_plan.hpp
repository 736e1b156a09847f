// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace keyloom {

// How to type a keysym with the keyboard's XKB keymap: which keycode, group and level, and
// which modifiers to press or release around it. The keymap is described by plain data, read
// from the server once per keymap change, so that no decision here needs an X server. Keysyms
// are plain 32-bit numbers and keycodes bytes, so that this header pulls in no X11 header.

// A key type: which real modifiers matter for a key, and the level each combination selects.
struct xkb_key_type {
    struct level_entry {
        unsigned mods = 0; // exactly these of `mods` ...
        int level = 0;     // ... select this level
    };
    int levels = 1;
    unsigned mods = 0;                // the modifiers that matter (8 bits)
    std::vector<level_entry> entries; // the active ones, in the keymap's order
};

// What a key does when the keyboard's group is beyond the key's own groups.
enum class xkb_group_rule : std::uint8_t { wrap, clamp, redirect };

struct xkb_key {
    int groups = 0;
    int width = 0;         // keysyms per group in the keymap's list (the widest group's levels)
    std::size_t first = 0; // where its keysyms start in the keymap's list
    std::array<std::uint8_t, 4> type{}; // per group, an index into the keymap's types
    xkb_group_rule out_of_range = xkb_group_rule::wrap;
    int redirect_group = 0;
    unsigned modifiers = 0; // the real modifiers the key sets (its modifier map bits)
};

struct xkb_keymap_table {
    int min_code = 8;
    int max_code = 255;
    std::vector<xkb_key_type> types;
    std::array<xkb_key, 256> keys{};
    std::vector<std::uint32_t> keysyms; // every key's, group after group
};

// What the keyboard looks like right now, as far as typing one key goes.
struct keyboard_state {
    int group = 0;
    unsigned mods = 0;  // effective
    unsigned fixed = 0; // locked or latched: not ours to change for one key
};

// How to produce one keysym: the keycode, and the modifiers to press or release around it.
struct key_plan {
    std::uint8_t code = 0;
    unsigned press_mods = 0;
    unsigned release_mods = 0;
    int cost = 0; // modifiers changed
};

// A key that sets each real modifier (0: none), and the modifiers that have one.
struct modifier_keys {
    std::array<std::uint8_t, 8> key{};
    unsigned pressable = 0;
};

// The keysym at a key's group and level; 0 (NoSymbol) when the key has none there.
std::uint32_t keysym_at(const xkb_keymap_table& map, std::uint8_t code, int group, int level);

// The group a key uses when the keyboard is in `group`, by the key's own out-of-range rule;
// nothing for a key without groups.
std::optional<int> group_for_key(const xkb_keymap_table& map, std::uint8_t code, int group);

// The cheapest plan for `keysym` on any key (or only on `only_code`): fewest modifiers
// changed, then a key of the layout over one of `borrowed`, then the lower level, then the
// lower keycode. `plain` (a named key) takes only level 0 and leaves the modifiers as they
// are, so that modifiers held by earlier presses stay in effect.
std::optional<key_plan> find_key(const xkb_keymap_table& map, std::uint32_t keysym, bool plain,
                                 std::optional<std::uint8_t> only_code, const keyboard_state& state,
                                 unsigned pressable, const std::bitset<256>& borrowed);

// For each real modifier the key to press for it: a plain modifier key (Shift, Control,
// AltGr, ...) over any other key that sets it; lock and group keys never.
modifier_keys find_modifier_keys(const xkb_keymap_table& map);

// The keys to press for `mods`, lowest modifier first.
std::vector<std::uint8_t> keys_to_press(const modifier_keys& keys, unsigned mods);

// The keys among `down` (the server's 256-bit key vector) that set any of `mods`, except
// `except`: releasing them lifts those modifiers.
std::vector<std::uint8_t> keys_to_lift(const xkb_keymap_table& map,
                                       const std::array<char, 32>& down, unsigned mods,
                                       std::uint8_t except);

// Whether pressing or releasing the key changes the keyboard's modifiers, locks or group.
bool changes_state(const xkb_keymap_table& map, std::uint8_t code);

// Keycodes free to borrow, highest first: no keysym and no modifier.
std::vector<std::uint8_t> spare_keycodes(const xkb_keymap_table& map);

} // namespace keyloom
