// SPDX-License-Identifier: MIT
#include "platform/wayland/session_bus.hpp"

namespace keyloom::wayland {

bus_ptr open_session_bus() {
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0)
        return nullptr;
    return bus_ptr(raw);
}

bool name_has_owner(sd_bus* bus, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r =
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name);
    sd_bus_error_free(&error);
    const message_ptr held(reply);
    int has = 0;
    return r >= 0 && sd_bus_message_read(reply, "b", &has) >= 0 && has != 0;
}

} // namespace keyloom::wayland
