// SPDX-License-Identifier: MIT
#pragma once

#include <systemd/sd-bus.h>

#include <memory>

namespace keyloom::wayland {

// Owners for sd-bus's reference-counted objects.
struct bus_deleter {
    void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
struct slot_deleter {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
struct message_deleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using bus_ptr = std::unique_ptr<sd_bus, bus_deleter>;
using slot_ptr = std::unique_ptr<sd_bus_slot, slot_deleter>;
using message_ptr = std::unique_ptr<sd_bus_message, message_deleter>;

// A connection of the caller's own to the session bus; nothing without one.
bus_ptr open_session_bus();

// Whether a program owns `name` on the bus now.
bool name_has_owner(sd_bus* bus, const char* name);

} // namespace keyloom::wayland
