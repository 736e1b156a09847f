// SPDX-License-Identifier: MIT
// What the Wayland benchmarks' uinput writers (wayland_floor_writer, wayland_mouse_writer)
// share: making the device and finding its event node, the hand-over with the script that
// drives them on standard input, the absolute timeline they write on and the summary of it
// they print.
#pragma once

#include <linux/uinput.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

namespace uinput_writer {

inline bool set(int fd, unsigned long request, int value) {
    if (ioctl(fd, request, value) == 0)
        return true;
    std::fprintf(stderr, "uinput ioctl %lu (%d): %s\n", request, value, std::strerror(errno));
    return false;
}

// A device of `name` on /dev/uinput, its event types and codes declared by declare(fd), under
// the benchmarks' own vendor id; -1 (said why on standard error) where it can't be made.
template <class Declare>
int make_device(const char* name, __u16 bustype, __u16 product, Declare declare) {
    const int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "can't open /dev/uinput: %s\n", std::strerror(errno));
        return -1;
    }
    bool ok = declare(fd);
    uinput_setup setup{};
    std::snprintf(setup.name, sizeof setup.name, "%s", name);
    setup.id.bustype = bustype;
    setup.id.vendor = 0x1209;
    setup.id.product = product;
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
inline std::string event_node(int fd) {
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

// Prints the device's node, then waits for the script's line: the readers open the node
// between the two. False where there is no node or standard input ends first.
inline bool announce(int fd) {
    const std::string node = event_node(fd);
    if (node.empty()) {
        std::fprintf(stderr, "no event node for the device\n");
        return false;
    }
    std::printf("node %s\n", node.c_str());
    std::fflush(stdout);
    std::string line;
    return static_cast<bool>(std::getline(std::cin, line));
}

// Keeps the device until standard input ends: a removed device's unread events are lost to its
// readers.
inline void keep_until_eof(int fd) {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    ioctl(fd, UI_DEV_DESTROY);
    close(fd);
}

inline long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Microseconds at quantile q of v (nanoseconds).
inline double at(std::vector<long long> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty()
               ? 0
               : static_cast<double>(v[std::min(
                     v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]) /
                     1e3;
}

// One absolute timeline on CLOCK_MONOTONIC: each wake-up is at its deadline, not a gap after the
// last one, so lateness doesn't add up. Keeps each wake-up's lateness and the CPU spent since
// the start.
struct timeline {
    long long t0 = 0;
    double cpu_start = 0;
    std::vector<long long> late;
};

// A timeline for `wakeups` wake-ups, starting 10 ms from now.
inline timeline start_timeline(std::size_t wakeups) {
    timeline line;
    line.late.reserve(wakeups);
    line.t0 = now_ns() + 10000000;
    line.cpu_start = cpu_seconds();
    return line;
}

inline void sleep_until(timeline& line, long long deadline) {
    const timespec ts{static_cast<time_t>(deadline / 1000000000),
                      static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    line.late.push_back(now_ns() - deadline);
}

// `before`, then t0, the wake-ups' lateness and the share of one core spent, for the script to
// read.
inline void print_summary(const timeline& line, const std::string& before = {}) {
    const double wall = static_cast<double>(now_ns() - line.t0) * 1e-9;
    const double cpu = cpu_seconds() - line.cpu_start;
    std::printf("%st0 %.9f\nwake-up lateness us: p50 %.1f p99 %.1f max %.1f; cpu %.2f%% of one "
                "core over %.3f s\n",
                before.c_str(), static_cast<double>(line.t0) * 1e-9, at(line.late, 0.5),
                at(line.late, 0.99), at(line.late, 1.0), 100.0 * cpu / wall, wall);
    std::fflush(stdout);
}

} // namespace uinput_writer
