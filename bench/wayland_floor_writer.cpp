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

#include <linux/uinput.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool set(int fd, unsigned long request, int value) {
    if (ioctl(fd, request, value) == 0)
        return true;
    std::fprintf(stderr, "uinput ioctl %lu (%d): %s\n", request, value, std::strerror(errno));
    return false;
}

bool set_axis(int fd, unsigned code, int size) {
    uinput_abs_setup axis{};
    axis.code = static_cast<__u16>(code);
    axis.absinfo.maximum = size - 1;
    return set(fd, UI_SET_ABSBIT, static_cast<int>(code)) && ioctl(fd, UI_ABS_SETUP, &axis) == 0;
}

// The same kind of device as Keyloom's pointer, so that udev and the compositor treat it alike.
int make_pointer(int width, int height) {
    const int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "can't open /dev/uinput: %s\n", std::strerror(errno));
        return -1;
    }
    bool ok = set(fd, UI_SET_EVBIT, EV_KEY) && set(fd, UI_SET_EVBIT, EV_REL) &&
              set(fd, UI_SET_EVBIT, EV_ABS);
    for (int code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA})
        ok = ok && set(fd, UI_SET_KEYBIT, code);
    for (int code : {REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES})
        ok = ok && set(fd, UI_SET_RELBIT, code);
    ok = ok && set_axis(fd, ABS_X, width) && set_axis(fd, ABS_Y, height);
    uinput_setup setup{};
    std::snprintf(setup.name, sizeof setup.name, "Keyloom bench floor pointer");
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1209;
    setup.id.product = 0x4b4d;
    setup.id.version = 1;
    ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) {
        std::fprintf(stderr, "uinput refused the device: %s\n", std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// /dev/input/eventN of the device, from its folder in sysfs.
std::string event_node(int fd) {
    char name[64] = {};
    if (ioctl(fd, UI_GET_SYSNAME(sizeof name), name) < 0)
        return {};
    const std::string dir = std::string("/sys/devices/virtual/input/") + name;
    for (int tries = 0; tries < 500; ++tries) {
        if (DIR* d = opendir(dir.c_str())) {
            std::string node;
            while (const dirent* e = readdir(d))
                if (std::strncmp(e->d_name, "event", 5) == 0)
                    node = std::string("/dev/input/") + e->d_name;
            closedir(d);
            if (!node.empty() && access(node.c_str(), F_OK) == 0)
                return node;
        }
        usleep(10000);
    }
    return {};
}

timespec to_timespec(long long ns) {
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double at(std::vector<long long> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty()
               ? 0
               : static_cast<double>(v[std::min(
                     v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]) /
                     1e3;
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
    if (fd < 0)
        return 1;
    const std::string node = event_node(fd);
    if (node.empty()) {
        std::fprintf(stderr, "no event node for the device\n");
        return 1;
    }
    std::printf("node %s\n", node.c_str());
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line))
        return 1;

    std::vector<long long> late;
    late.reserve(static_cast<std::size_t>(count));
    const long long t0 = now_ns() + 10000000;
    const double cpu_start = cpu_seconds();
    for (long i = 0; i < count; ++i) {
        const long long deadline = t0 + i * gap_ns;
        const timespec ts = to_timespec(deadline);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        late.push_back(now_ns() - deadline);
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
    const double wall = static_cast<double>(now_ns() - t0) * 1e-9;
    const double cpu = cpu_seconds() - cpu_start;
    std::printf("t0 %.9f\nwake-up lateness us: p50 %.1f p99 %.1f max %.1f; cpu %.2f%% of one "
                "core over %.3f s\n",
                static_cast<double>(t0) * 1e-9, at(late, 0.5), at(late, 0.99), at(late, 1.0),
                100.0 * cpu / wall, wall);
    std::fflush(stdout);
    while (std::getline(std::cin, line)) {
    }
    ioctl(fd, UI_DEV_DESTROY);
    close(fd);
    return 0;
}
