// SPDX-License-Identifier: MIT
// The floor of the Wayland replay timing benchmark (bench/wayland_replay_timing.sh), run inside
// the test guest: an absolute pointer of its own made through /dev/uinput, with the axes and
// buttons Keyloom's pointer has, moved through the same stream of positions on one absolute
// timeline. Nothing a replayer can do puts the moves nearer their times.
//
//   wayland_floor_writer COUNT GAP_MS WIDTH HEIGHT
//
// Prints the device's event node once it is made, then waits for a line on standard input
// before the first move (so that the witness and the compositor have opened the node). Move i
// goes to (100 + i mod 1000, 100 + (i div 1000) mod 2) at t0 + i × GAP_MS, each frame one
// write(). Then prints t0 (CLOCK_MONOTONIC), its wake-ups' lateness against the deadlines and
// its CPU, and keeps the device until standard input ends: a removed device's unread events are
// lost to its readers.

#include "uinput_writer.hpp"

#include <linux/uinput.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using namespace uinput_writer;

bool set_axis(int fd, unsigned code, int size) {
    uinput_abs_setup axis{};
    axis.code = static_cast<__u16>(code);
    axis.absinfo.maximum = size - 1;
    return set(fd, UI_SET_ABSBIT, static_cast<int>(code)) && ioctl(fd, UI_ABS_SETUP, &axis) == 0;
}

// The same kind of device as Keyloom's pointer, so that udev and the compositor treat it alike.
int make_pointer(int width, int height) {
    return make_device("Keyloom bench floor pointer", BUS_VIRTUAL, 0x4b4d, [&](int fd) {
        bool ok = set(fd, UI_SET_EVBIT, EV_KEY) && set(fd, UI_SET_EVBIT, EV_REL) &&
                  set(fd, UI_SET_EVBIT, EV_ABS);
        for (int code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA})
            ok = ok && set(fd, UI_SET_KEYBIT, code);
        for (int code : {REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES})
            ok = ok && set(fd, UI_SET_RELBIT, code);
        return ok && set_axis(fd, ABS_X, width) && set_axis(fd, ABS_Y, height);
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s COUNT GAP_MS WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const long count = std::atol(argv[1]);
    const long long gap_ns = static_cast<long long>(std::atof(argv[2]) * 1e6);
    const int fd = make_pointer(std::atoi(argv[3]), std::atoi(argv[4]));
    if (fd < 0 || !announce(fd))
        return 1;

    timeline line = start_timeline(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        sleep_until(line, line.t0 + i * gap_ns);
        input_event frame[3] = {};
        frame[0].type = EV_ABS;
        frame[0].code = ABS_X;
        frame[0].value = static_cast<int>(100 + i % 1000);
        frame[1].type = EV_ABS;
        frame[1].code = ABS_Y;
        frame[1].value = static_cast<int>(100 + (i / 1000) % 2);
        frame[2].type = EV_SYN;
        frame[2].code = SYN_REPORT;
        if (write(fd, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) {
            std::fprintf(stderr, "write: %s\n", std::strerror(errno));
            return 1;
        }
    }
    print_summary(line);
    keep_until_eof(fd);
    return 0;
}
