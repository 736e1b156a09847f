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

#include <linux/uinput.h>

#include <dirent.h>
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

int make_mouse() {
    const int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "can't open /dev/uinput: %s\n", std::strerror(errno));
        return -1;
    }
    bool ok = set(fd, UI_SET_EVBIT, EV_KEY) && set(fd, UI_SET_EVBIT, EV_REL);
    for (int code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA})
        ok = ok && set(fd, UI_SET_KEYBIT, code);
    for (int code : {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES})
        ok = ok && set(fd, UI_SET_RELBIT, code);
    uinput_setup setup{};
    std::snprintf(setup.name, sizeof setup.name, "Keyloom bench mouse");
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x1209;
    setup.id.product = 0x4b4e;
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
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s COUNT RATE [BATCH]\n", argv[0]);
        return 2;
    }
    const long count = std::atol(argv[1]);
    const double gap_ns = 1e9 / std::atof(argv[2]);
    const long batch = argc == 4 ? std::max(1L, std::atol(argv[3])) : 1;
    const int fd = make_mouse();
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
    long written = 0;
    std::vector<input_event> frames;
    for (long i = 0; i < count; i += batch) {
        const long long deadline = t0 + static_cast<long long>(static_cast<double>(i) * gap_ns);
        const timespec ts{static_cast<time_t>(deadline / 1000000000),
                          static_cast<long>(deadline % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        late.push_back(now_ns() - deadline);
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
    const double wall = static_cast<double>(now_ns() - t0) * 1e-9;
    const double cpu = cpu_seconds() - cpu_start;
    std::printf("written %ld\nt0 %.9f\nwake-up lateness us: p50 %.1f p99 %.1f max %.1f; cpu %.2f%% "
                "of one core over %.3f s\n",
                written, static_cast<double>(t0) * 1e-9, at(late, 0.5), at(late, 0.99),
                at(late, 1.0), 100.0 * cpu / wall, wall);
    std::fflush(stdout);
    while (std::getline(std::cin, line)) {
    }
    ioctl(fd, UI_DEV_DESTROY);
    close(fd);
    return 0;
}
