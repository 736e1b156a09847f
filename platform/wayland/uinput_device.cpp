// SPDX-License-Identifier: MIT
#include "platform/wayland/uinput_device.hpp"

#include "platform/clock.hpp"
#include "platform/wayland/compositor_process.hpp"
#include "platform/wayland/evdev_keys.hpp"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/input.h>
#include <memory>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace keyloom::wayland {

namespace {

struct evdev_deleter {
    void operator()(libevdev* d) const { libevdev_free(d); }
};
using evdev_ptr = std::unique_ptr<libevdev, evdev_deleter>;

// The compositor usually takes a new device within a few tens of milliseconds; one that never
// shows it took the device (a wrapper's socket, another user's compositor) is given this long.
constexpr double take_timeout = 3.0;
constexpr double unseen_take_time = 0.5;
// libinput drops what a device holds when it adds the device, which it does just after the
// compositor has opened it (KWin lost a replay's first moves without this).
constexpr double settle_time = 0.25;

libevdev_uinput* create(libevdev& description) {
    const int fd = open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "can't open /dev/uinput");
    libevdev_uinput* device = nullptr;
    const int error = libevdev_uinput_create_from_device(&description, fd, &device);
    if (error != 0) {
        close(fd);
        throw std::system_error(-error, std::generic_category(), "/dev/uinput refused a device");
    }
    return device;
}

evdev_ptr description(const char* name) {
    evdev_ptr d(libevdev_new());
    libevdev_set_name(d.get(), name);
    libevdev_set_id_bustype(d.get(), BUS_VIRTUAL);
    libevdev_set_id_vendor(d.get(), uinput_vendor);
    libevdev_set_id_product(d.get(), uinput_product);
    libevdev_set_id_version(d.get(), 1);
    return d;
}

} // namespace

uinput_device::uinput_device(libevdev_uinput* device)
    : device_(device), made_at_(monotonic_now()) {}

uinput_device::~uinput_device() {
    const int fd = libevdev_uinput_get_fd(device_);
    libevdev_uinput_destroy(device_);
    close(fd);
}

std::unique_ptr<uinput_device> uinput_device::keyboard() {
    evdev_ptr d = description(uinput_keyboard_name);
    libevdev_enable_event_type(d.get(), EV_KEY);
    for (unsigned code = KEY_ESC; code <= last_keyboard_code; ++code)
        libevdev_enable_event_code(d.get(), EV_KEY, code, nullptr);
    // Lights, so that the compositor tells the device its locks (the kernel hands what the
    // compositor writes to them on to the device's maker).
    libevdev_enable_event_type(d.get(), EV_LED);
    for (unsigned code : {LED_NUML, LED_CAPSL, LED_SCROLLL})
        libevdev_enable_event_code(d.get(), EV_LED, code, nullptr);
    return std::unique_ptr<uinput_device>(new uinput_device(create(*d)));
}

std::unique_ptr<uinput_device> uinput_device::pointer(int width, int height) {
    evdev_ptr d = description("Keyloom virtual pointer");
    libevdev_enable_event_type(d.get(), EV_KEY);
    for (unsigned code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA})
        libevdev_enable_event_code(d.get(), EV_KEY, code, nullptr);
    libevdev_enable_event_type(d.get(), EV_REL);
    for (unsigned code : {REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES})
        libevdev_enable_event_code(d.get(), EV_REL, code, nullptr);
    libevdev_enable_event_type(d.get(), EV_ABS);
    input_absinfo x{};
    x.maximum = width - 1;
    input_absinfo y{};
    y.maximum = height - 1;
    libevdev_enable_event_code(d.get(), EV_ABS, ABS_X, &x);
    libevdev_enable_event_code(d.get(), EV_ABS, ABS_Y, &y);
    return std::unique_ptr<uinput_device>(new uinput_device(create(*d)));
}

void uinput_device::event(unsigned type, unsigned code, int value) {
    input_event e{};
    e.type = static_cast<std::uint16_t>(type);
    e.code = static_cast<std::uint16_t>(code);
    e.value = value;
    frame_.push_back(e);
}

// A frame goes to the kernel in one write: under load, a replay's timing is the time between
// its system calls, and a move is four events.
void uinput_device::report() {
    event(EV_SYN, SYN_REPORT, 0);
    const int fd = libevdev_uinput_get_fd(device_);
    const char* at = reinterpret_cast<const char*>(frame_.data());
    std::size_t left = frame_.size() * sizeof(input_event);
    frame_.clear();
    while (left > 0) {
        const ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::system_error(n < 0 ? errno : EIO, std::generic_category(),
                                    "uinput refused an event");
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

unsigned uinput_device::leds() {
    const int fd = libevdev_uinput_get_fd(device_);
    std::array<input_event, 16> events{};
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0)
            break;
        const ssize_t n = read(fd, events.data(), sizeof events);
        if (n <= 0)
            break;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof(input_event); ++i)
            if (events[i].type == EV_LED && events[i].code < 32) {
                const unsigned bit = 1u << events[i].code;
                leds_ = events[i].value != 0 ? leds_ | bit : leds_ & ~bit;
            }
    }
    return leds_;
}

void uinput_device::wait_until_taken() {
    if (taken_)
        return;
    const char* node = libevdev_uinput_get_devnode(device_);
    const pid_t compositor = compositor_process();
    const bool visible = node != nullptr && holds_input_devices(compositor);
    const double deadline = made_at_ + (visible ? take_timeout : unseen_take_time);
    while (monotonic_now() < deadline) {
        if (visible && holds_open(compositor, node) == holding::yes) {
            sleep_until(monotonic_now() + settle_time);
            break;
        }
        sleep_until(monotonic_now() + 0.005);
    }
    taken_ = true;
}

} // namespace keyloom::wayland
