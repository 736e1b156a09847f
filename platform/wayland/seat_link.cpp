// SPDX-License-Identifier: MIT
#include "platform/wayland/seat_link.hpp"

#include "platform/clock.hpp"
#include "platform/wayland/xkb_typing.hpp"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace keyloom::wayland {

namespace {

struct keymap_deleter {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
using keymap_ptr = std::unique_ptr<xkb_keymap, keymap_deleter>;

struct context_deleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};

// A keymap the compositor can map: a sealed-size memory file holding the text and its NUL.
int keymap_file(const std::string& text) {
    const int fd = memfd_create("keyloom-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    const char* data = text.c_str();
    std::size_t left = text.size() + 1;
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return fd;
}

} // namespace

struct seat_link::parts {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* virtual_keyboard = nullptr;
    std::unique_ptr<xkb_context, context_deleter> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    keymap_ptr keymap;
    std::string keymap_text; // what keymap was compiled from
    // The characters the virtual keyboard has keys for: key code i + 1 types chars[i].
    std::vector<std::uint32_t> chars;
    std::size_t chars_sent = 0; // how many of them the compositor's copy of our keymap has
    std::vector<std::uint32_t> held_chars;

    void read_pending();
    bool wait_for_events(double until);
    void on_keymap(std::uint32_t format, int fd, std::uint32_t size);
    void send_keymap();
};

namespace {

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    auto* p = static_cast<seat_link::parts*>(data);
    const std::string_view which(interface);
    if (which == wl_seat_interface.name && p->seat == nullptr) {
        p->seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    } else if (which == zwp_virtual_keyboard_manager_v1_interface.name && p->manager == nullptr) {
        p->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener{on_global, on_global_remove};

void on_keymap_event(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    static_cast<seat_link::parts*>(data)->on_keymap(format, fd, size);
}
void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t) {}
void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener keyboard_listener{on_keymap_event, on_enter,     on_leave,
                                             on_key,          on_modifiers, on_repeat_info};

void on_capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto* p = static_cast<seat_link::parts*>(data);
    // The keymap comes with the keyboard; a seat gets its keyboard once a device is there.
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && p->keyboard == nullptr) {
        p->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(p->keyboard, &keyboard_listener, p);
    }
}
void on_seat_name(void*, wl_seat*, const char*) {}

const wl_seat_listener seat_listener{on_capabilities, on_seat_name};

} // namespace

void seat_link::parts::on_keymap(std::uint32_t format, int fd, std::uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED)
        return;
    const std::string text(static_cast<const char*>(mapped),
                           strnlen(static_cast<const char*>(mapped), size));
    munmap(mapped, size);
    // While our virtual keyboard types, the compositor hands clients its keymap: not the layout.
    if (is_virtual_keymap_text(text))
        return;
    // Compositors send the keymap again whenever another keyboard types; compiling it anew
    // takes long enough on a slow machine to hold up a listener's reading of the devices.
    if (keymap && text == keymap_text)
        return;
    keymap_ptr parsed(xkb_keymap_new_from_string(
        context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (parsed) {
        keymap = std::move(parsed);
        keymap_text = text;
    }
}

void seat_link::parts::read_pending() {
    if (display == nullptr)
        return;
    while (wl_display_prepare_read(display) != 0)
        wl_display_dispatch_pending(display);
    wl_display_flush(display);
    pollfd pfd{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&pfd, 1, 0) > 0)
        wl_display_read_events(display);
    else
        wl_display_cancel_read(display);
    wl_display_dispatch_pending(display);
}

bool seat_link::parts::wait_for_events(double until) {
    const double left = until - monotonic_now();
    if (display == nullptr || left <= 0)
        return false;
    while (wl_display_prepare_read(display) != 0)
        wl_display_dispatch_pending(display);
    wl_display_flush(display);
    pollfd pfd{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(std::ceil(left * 1000))) > 0) {
        wl_display_read_events(display);
    } else {
        wl_display_cancel_read(display);
        return false;
    }
    wl_display_dispatch_pending(display);
    return true;
}

void seat_link::parts::send_keymap() {
    const std::string text = virtual_keymap_text(chars);
    const int fd = keymap_file(text);
    if (fd < 0)
        return;
    zwp_virtual_keyboard_v1_keymap(virtual_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(text.size() + 1));
    close(fd);
    chars_sent = chars.size();
}

seat_link::seat_link() : p_(std::make_unique<parts>()) {
    p_->display = wl_display_connect(nullptr);
    if (p_->display == nullptr)
        return;
    p_->registry = wl_display_get_registry(p_->display);
    wl_registry_add_listener(p_->registry, &registry_listener, p_.get());
    wl_display_roundtrip(p_->display);
    if (p_->seat != nullptr)
        wl_seat_add_listener(p_->seat, &seat_listener, p_.get());
    // The seat's capabilities, then the keyboard's keymap.
    wl_display_roundtrip(p_->display);
    wl_display_roundtrip(p_->display);
}

seat_link::~seat_link() {
    if (p_->display == nullptr)
        return;
    if (p_->virtual_keyboard != nullptr)
        zwp_virtual_keyboard_v1_destroy(p_->virtual_keyboard);
    if (p_->manager != nullptr)
        zwp_virtual_keyboard_manager_v1_destroy(p_->manager);
    if (p_->keyboard != nullptr)
        wl_keyboard_destroy(p_->keyboard);
    if (p_->seat != nullptr)
        wl_seat_destroy(p_->seat);
    wl_registry_destroy(p_->registry);
    wl_display_disconnect(p_->display);
}

xkb_keymap* seat_link::keymap(double patience) {
    p_->read_pending();
    const double until = monotonic_now() + patience;
    while (!p_->keymap && p_->wait_for_events(until)) {
    }
    return p_->keymap.get();
}

int seat_link::fd() const {
    return p_->display != nullptr ? wl_display_get_fd(p_->display) : -1;
}

bool seat_link::has_virtual_keyboard() const {
    return p_->manager != nullptr && p_->seat != nullptr;
}

bool seat_link::virtual_key(std::uint32_t keysym, bool pressed) {
    if (!has_virtual_keyboard())
        return false;
    parts& p = *p_;
    if (p.virtual_keyboard == nullptr)
        p.virtual_keyboard =
            zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(p.manager, p.seat);
    auto at = std::find(p.chars.begin(), p.chars.end(), keysym);
    if (at == p.chars.end()) {
        if (!pressed)
            return true; // never pressed: nothing to let go
        // The keymap would grow with every new character: once it is long, it starts again
        // while nothing of it is held.
        if (p.chars.size() >= 200 && p.held_chars.empty())
            p.chars.clear();
        p.chars.push_back(keysym);
        at = p.chars.end() - 1;
    }
    if (p.chars_sent != p.chars.size())
        p.send_keymap();
    const auto code = static_cast<std::uint32_t>(at - p.chars.begin() + 1);
    const auto ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(monotonic_now() * 1000) &
                                               0xffffffffu);
    zwp_virtual_keyboard_v1_key(p.virtual_keyboard, ms, code,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                        : WL_KEYBOARD_KEY_STATE_RELEASED);
    auto held = std::find(p.held_chars.begin(), p.held_chars.end(), keysym);
    if (pressed && held == p.held_chars.end())
        p.held_chars.push_back(keysym);
    else if (!pressed && held != p.held_chars.end())
        p.held_chars.erase(held);
    wl_display_flush(p.display);
    return true;
}

void seat_link::sync() {
    if (p_->display != nullptr)
        wl_display_roundtrip(p_->display);
}

} // namespace keyloom::wayland
