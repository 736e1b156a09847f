// SPDX-License-Identifier: MIT
#pragma once

#include "platform/status.hpp"

#include <string>

namespace keyloom::testing {

// The values' own names, for logs the tests compare: "idle", "stop_requested", "no_macro".
inline std::string name_of(status s) {
    // There is no default case, so each enumerator is named explicitly. A value outside them, such
    // as a cast integer, falls through to "?".
    switch (s) {
    case status::idle:
        return "idle";
    case status::recording:
        return "recording";
    case status::saved:
        return "saved";
    case status::playing:
        return "playing";
    case status::stop_requested:
        return "stop_requested";
    }
    return "?";
}

// Same pattern as for status: each error value is named explicitly, and "?" is returned for
// anything else.
inline std::string name_of(error e) {
    switch (e) {
    case error::no_macro:
        return "no_macro";
    case error::save_failed:
        return "save_failed";
    case error::no_uinput:
        return "no_uinput";
    case error::no_input_devices:
        return "no_input_devices";
    case error::no_recording_access:
        return "no_recording_access";
    }
    return "?";
}

} // namespace keyloom::testing
