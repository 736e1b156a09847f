// SPDX-License-Identifier: MIT
#include "platform/wayland/layout_switch.hpp"

#include "platform/wayland/session_bus.hpp"
#include "platform/wayland/sway_ipc.hpp"
#include "platform/wayland/sway_replies.hpp"
#include "platform/wayland/uinput_device.hpp"

#include <string>

namespace keyloom::wayland {

namespace {

constexpr const char* kde_keyboard = "org.kde.keyboard";
constexpr const char* kde_layouts_path = "/Layouts";
constexpr const char* kde_layouts = "org.kde.KeyboardLayouts";

// A stuck compositor must not hold a replay for the bus's default 25 s.
constexpr std::uint64_t call_patience_us = 1'000'000;

class kwin_layouts final : public layout_switch {
public:
    explicit kwin_layouts(bus_ptr bus) : bus_(std::move(bus)) {}

    std::optional<std::uint32_t> active() override {
        std::uint32_t index = 0;
        const message_ptr reply = call("getLayout", "");
        if (!reply || sd_bus_message_read(reply.get(), "u", &index) < 0)
            return std::nullopt;
        return index;
    }

    bool activate(std::uint32_t layout) override {
        int done = 0;
        const message_ptr reply = call("setLayout", "u", layout);
        return reply && sd_bus_message_read(reply.get(), "b", &done) >= 0 && done != 0;
    }

private:
    // The reply to a call of KWin's layouts; nothing where the call failed.
    template <typename... Args>
    message_ptr call(const char* method, const char* types, Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(bus_.get(), kde_keyboard, kde_layouts_path, kde_layouts,
                                         method, &error, &reply, types, args...);
        sd_bus_error_free(&error);
        message_ptr held(reply);
        if (r < 0)
            return nullptr;
        return held;
    }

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
    bus_ptr bus = open_session_bus();
    if (!bus)
        return nullptr;
    sd_bus_set_method_call_timeout(bus.get(), call_patience_us);
    if (!name_has_owner(bus.get(), "org.kde.KWin"))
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
