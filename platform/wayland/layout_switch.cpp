// SPDX-License-Identifier: MIT
#include "platform/wayland/layout_switch.hpp"

#include "platform/wayland/sway_ipc.hpp"
#include "platform/wayland/sway_replies.hpp"
#include "platform/wayland/uinput_device.hpp"

#include <systemd/sd-bus.h>

#include <string>

namespace keyloom::wayland {

namespace {

constexpr const char* kde_keyboard = "org.kde.keyboard";
constexpr const char* kde_layouts_path = "/Layouts";
constexpr const char* kde_layouts = "org.kde.KeyboardLayouts";

// A stuck compositor must not hold a replay for the bus's default 25 s.
constexpr std::uint64_t call_patience_us = 1'000'000;

struct bus_deleter {
    void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
using bus_ptr = std::unique_ptr<sd_bus, bus_deleter>;

class kwin_layouts final : public layout_switch {
public:
    explicit kwin_layouts(bus_ptr bus) : bus_(std::move(bus)) {}

    std::optional<std::uint32_t> active() override {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::uint32_t index = 0;
        const bool ok = sd_bus_call_method(bus_.get(), kde_keyboard, kde_layouts_path, kde_layouts,
                                           "getLayout", &error, &reply, "") >= 0 &&
                        sd_bus_message_read(reply, "u", &index) >= 0;
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return ok ? std::optional(index) : std::nullopt;
    }

    bool activate(std::uint32_t layout) override {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int done = 0;
        const bool ok = sd_bus_call_method(bus_.get(), kde_keyboard, kde_layouts_path, kde_layouts,
                                           "setLayout", &error, &reply, "u", layout) >= 0 &&
                        sd_bus_message_read(reply, "b", &done) >= 0 && done != 0;
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return ok;
    }

private:
    bus_ptr bus_;
};

// Keyloom's own keyboard is one of the seat's, switched with the rest; its layout is the one
// its keys are typed in.
class sway_layouts final : public layout_switch {
public:
    std::optional<std::uint32_t> active() override {
        const auto reply = ask_sway(sway_request::get_inputs);
        if (!reply)
            return std::nullopt;
        return active_layout_from_reply(*reply, own_keyboard_);
    }

    bool activate(std::uint32_t layout) override {
        const auto reply =
            ask_sway(sway_request::run_command,
                     "input type:keyboard xkb_switch_layout " + std::to_string(layout));
        return reply && commands_succeeded(*reply);
    }

private:
    const std::string own_keyboard_ =
        sway_input_identifier(uinput_vendor, uinput_product, uinput_keyboard_name);
};

// KWin offers its layouts on the bus only while there are two or more, so whether it answers
// is asked at each use; whether it runs, once.
std::unique_ptr<layout_switch> kwin_switch() {
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0)
        return nullptr;
    bus_ptr bus(raw);
    sd_bus_set_method_call_timeout(bus.get(), call_patience_us);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int running = 0;
    const bool asked =
        sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                           "org.kde.KWin") >= 0 &&
        sd_bus_message_read(reply, "b", &running) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (!asked || running == 0)
        return nullptr;
    return std::make_unique<kwin_layouts>(std::move(bus));
}

} // namespace

std::unique_ptr<layout_switch> make_layout_switch() {
    if (sway_available())
        return std::make_unique<sway_layouts>();
    return kwin_switch();
}

} // namespace keyloom::wayland
