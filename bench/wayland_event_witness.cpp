// SPDX-License-Identifier: MIT
// The witness of the Wayland replay timing and capture benchmarks (bench/wayland_replay_timing.sh,
// bench/wayland_capture_bench.sh), run inside the test guest: reads a pointer's event node beside
// the compositor and keeps the kernel's time stamp of every frame that moved it. The kernel stamps
// an event when the writer writes it, so how fast this reader runs does not change what it
// measures, as long as it keeps the node's buffer from overflowing (which it counts).
//
//   wayland_event_witness NODE COUNT OUT_FILE
//
// Prints "ready" once the node is open, then writes one line per frame with a motion to
// OUT_FILE, "<CLOCK_MONOTONIC seconds> <x> <y>" (an absolute pointer's place after the frame, a
// relative one's motion in it), and ends after COUNT of them, or when none
// came for 5 s after the first (120 s before it). Prints the number of frames and of overflows
// (SYN_DROPPED: frames the witness lost, not the writer) and its CPU time.

#include <libevdev/libevdev.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

struct frame {
    long long sec, usec;
    int x, y;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s NODE COUNT OUT_FILE\n", argv[0]);
        return 2;
    }
    const long count = std::atol(argv[2]);
    const int fd = open(argv[1], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    libevdev* dev = nullptr;
    if (fd < 0 || libevdev_new_from_fd(fd, &dev) != 0) {
        std::fprintf(stderr, "can't read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    // The clock every other program of the benchmark reads.
    if (libevdev_set_clock_id(dev, CLOCK_MONOTONIC) != 0) {
        std::fprintf(stderr, "can't ask for monotonic time stamps\n");
        return 1;
    }
    std::vector<frame> seen;
    seen.reserve(static_cast<std::size_t>(count));
    long overflows = 0;
    bool moved = false;
    int dx = 0, dy = 0; // a relative frame's motion so far
    std::printf("ready\n");
    std::fflush(stdout);

    while (static_cast<long>(seen.size()) < count) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, seen.empty() ? 120000 : 5000);
        if (ready == 0)
            break;
        if (ready < 0 && errno != EINTR)
            break;
        input_event ev{};
        int rc;
        while ((rc = libevdev_next_event(dev, LIBEVDEV_READ_FLAG_NORMAL, &ev)) >= 0) {
            if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                ++overflows;
                while (libevdev_next_event(dev, LIBEVDEV_READ_FLAG_SYNC, &ev) ==
                       LIBEVDEV_READ_STATUS_SYNC) {
                }
                moved = false;
                dx = dy = 0;
                continue;
            }
            if (ev.type == EV_ABS && (ev.code == ABS_X || ev.code == ABS_Y))
                moved = true;
            if (ev.type == EV_REL && (ev.code == REL_X || ev.code == REL_Y)) {
                (ev.code == REL_X ? dx : dy) += ev.value;
                moved = true;
            }
            if (ev.type == EV_SYN && ev.code == SYN_REPORT && moved) {
                const bool relative = !libevdev_has_event_code(dev, EV_ABS, ABS_X);
                seen.push_back({static_cast<long long>(ev.input_event_sec),
                                static_cast<long long>(ev.input_event_usec),
                                relative ? dx : libevdev_get_event_value(dev, EV_ABS, ABS_X),
                                relative ? dy : libevdev_get_event_value(dev, EV_ABS, ABS_Y)});
                moved = false;
                dx = dy = 0;
            }
        }
        if (rc != -EAGAIN) {
            std::fprintf(stderr, "reading %s: %s\n", argv[1], std::strerror(-rc));
            break;
        }
    }

    std::FILE* out = std::fopen(argv[3], "w");
    if (!out)
        return 1;
    for (const frame& f : seen)
        std::fprintf(out, "%lld.%06lld %d %d\n", f.sec, f.usec, f.x, f.y);
    std::fclose(out);
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    std::printf("frames %zu overflows %ld cpu_s %.3f\n", seen.size(), overflows,
                static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                    static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6);
    libevdev_free(dev);
    close(fd);
    return 0;
}
