// SPDX-License-Identifier: MIT
// The mouse of the Wayland capture benchmark (bench/wayland_capture_bench.sh), run inside the
// test guest: a relative mouse made through /dev/uinput, as a USB mouse looks to the kernel
// (REL_X, REL_Y, a wheel, five buttons), moved on one absolute timeline at RATE frames a second.
//
//   wayland_mouse_writer COUNT RATE [BATCH]
//
// Prints the device's event node once it is made, then waits for a line on standard input
// before the first frame (so that the listener, the witness and the compositor have opened the
// node). Frame i is REL_X and REL_Y of +1 (i even) or -1 (i odd) and SYN_REPORT, at t0 + i / RATE
// with clock_nanosleep(TIMER_ABSTIME): the pointer shakes in place, so no screen edge swallows
// a move. BATCH frames (default 1) go in one write() at the first one's time: the emulated guest
// can't wake and write 8,000 times a second, but it can write 8,000 frames a second in eights. Then
// prints t0 (CLOCK_MONOTONIC), its wake-ups' lateness and its CPU, and keeps the device until
// standard input ends: a removed device's unread events are lost to its readers.

#include "uinput_writer.hpp"

#include <linux/uinput.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace uinput_writer;

int make_mouse() {
    return make_device("Keyloom bench mouse", BUS_USB, 0x4b4e, [](int fd) {
        bool ok = set(fd, UI_SET_EVBIT, EV_KEY) && set(fd, UI_SET_EVBIT, EV_REL);
        for (int code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA})
            ok = ok && set(fd, UI_SET_KEYBIT, code);
        for (int code : {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES})
            ok = ok && set(fd, UI_SET_RELBIT, code);
        return ok;
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s COUNT RATE [BATCH]\n", argv[0]);
        return 2;
    }
    const long count = std::atol(argv[1]);
    const double gap_ns = 1e9 / std::atof(argv[2]);
    const long batch = argc == 4 ? std::max(1L, std::atol(argv[3])) : 1;
    const int fd = make_mouse();
    if (fd < 0 || !announce(fd))
        return 1;

    timeline line = start_timeline(static_cast<std::size_t>(count));
    long written = 0;
    std::vector<input_event> frames;
    for (long i = 0; i < count; i += batch) {
        sleep_until(line, line.t0 + static_cast<long long>(static_cast<double>(i) * gap_ns));
        frames.clear();
        for (long k = i; k < std::min(count, i + batch); ++k) {
            const int step = k % 2 == 0 ? 1 : -1;
            frames.push_back({{}, EV_REL, REL_X, step});
            frames.push_back({{}, EV_REL, REL_Y, step});
            frames.push_back({{}, EV_SYN, SYN_REPORT, 0});
        }
        const auto bytes = static_cast<ssize_t>(frames.size() * sizeof(input_event));
        if (write(fd, frames.data(), static_cast<std::size_t>(bytes)) != bytes) {
            std::fprintf(stderr, "write: %s\n", std::strerror(errno));
            return 1;
        }
        written += static_cast<long>(frames.size() / 3);
    }
    print_summary(line, "written " + std::to_string(written) + "\n");
    keep_until_eof(fd);
    return 0;
}
