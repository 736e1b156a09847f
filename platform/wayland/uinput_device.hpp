// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <linux/input.h>
#include <memory>
#include <vector>

struct libevdev_uinput;

namespace keyloom::wayland {

// How Keyloom's devices present themselves, so that a compositor's list of inputs tells them.
inline constexpr int uinput_vendor = 0x1209;
inline constexpr int uinput_product = 0x4b4c;
inline constexpr const char* uinput_keyboard_name = "Keyloom virtual keyboard";

// One of Keyloom's virtual input devices, made through /dev/uinput: the compositor takes it
// for hardware. Not thread-safe: its owner serialises every call.
class uinput_device {
public:
    // Throws std::system_error when /dev/uinput can't be opened or refuses the device.
    static std::unique_ptr<uinput_device> keyboard();
    // An absolute pointer over a desktop of width x height pixels: its axes run over the
    // pixels, so a position lands on its pixel exactly.
    static std::unique_ptr<uinput_device> pointer(int width, int height);

    ~uinput_device();
    uinput_device(const uinput_device&) = delete;
    uinput_device& operator=(const uinput_device&) = delete;

    // Adds one event to the frame that report() writes; the compositor takes a frame as one
    // change. report() throws std::system_error when the kernel refuses an event of it.
    void event(unsigned type, unsigned code, int value);
    void report();

    // The keyboard lights the compositor last set on the device, bit n for LED n (LED_CAPSL,
    // LED_NUML...): the locks as they are for what the device types. Reads what came since
    // the last call without waiting.
    unsigned leds();

    // Waits until the compositor has opened the device (events written before that are lost),
    // as far as it can tell, within a few seconds; at once after the first time.
    void wait_until_taken();

private:
    explicit uinput_device(libevdev_uinput* device);
    libevdev_uinput* device_;
    std::vector<input_event> frame_;
    double made_at_;
    bool taken_ = false;
    unsigned leds_ = 0;
};

} // namespace keyloom::wayland
