// SPDX-License-Identifier: MIT
#include "platform/x11/keysym_rules.hpp"

#include "platform/x11/keysym_keys.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace keyloom {

bool is_server_action_keysym(std::uint32_t keysym) {
    // AccessX_Enable up to AudibleBell_Enable: each turns a keyboard control on or off.
    if (keysym >= XK_AccessX_Enable && keysym <= XK_AudibleBell_Enable)
        return true;
    if (keysym == XK_Terminate_Server)
        return true;
    // Pointer_Left up to Pointer_Drag5, Pointer_EnableKeys, Pointer_Accelerate and the default
    // button keys: MouseKeys and its settings.
    if (keysym >= XK_Pointer_Left && keysym <= XK_Pointer_DfltBtnPrev)
        return true;
    // The vendor block the server reserves for its own actions: XF86Switch_VT_1 to _12,
    // XF86Ungrab, XF86ClearGrab, XF86Next_VMode, XF86Prev_VMode, XF86LogWindowTree,
    // XF86LogGrabInfo, and whatever it adds there.
    if (keysym >= 0x1008fe00 && keysym <= 0x1008feff)
        return true;
    return false;
}

bool may_borrow_keysym(std::uint32_t keysym) {
    if (is_server_action_keysym(keysym))
        return false;
    // A dead key types the accent it puts on the next character.
    const bool dead = keysym >= XK_dead_grave && keysym <= XK_dead_longsolidusoverlay;
    return dead || xkb_keysym_to_utf32(keysym) != 0 || named_key_for_keysym(keysym).has_value();
}

} // namespace keyloom
