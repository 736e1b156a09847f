// SPDX-License-Identifier: MIT
// Runs in the test guest: reads the test's tablet and mouse (the nodes given) as Keyloom's
// listener does, feeds each motion frame to Keyloom's pointer source for the session, waits as
// the listener waits for it to settle, and prints one line a frame: "FRAME MS X Y", the
// kernel's time cut to milliseconds (as the compositor stamps its events) and the position.
// Ends on SIGTERM or SIGINT.
// Usage: keyloom-pointer-probe TABLET_NODE MOUSE_NODE
#include "platform/clock.hpp"
#include "platform/wayland/desktop_area.hpp"
#include "platform/wayland/pointer_position.hpp"

#include <QGuiApplication>

#include <libevdev/libevdev.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopping = 0;

struct device {
    int fd = -1;
    libevdev* evdev = nullptr;
    bool absolute = false;
    int min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    int x = 0, y = 0;
    double dx = 0, dy = 0;
    bool moved = false;
};

bool open_device(const char* node, device& d, bool absolute) {
    d.fd = open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (d.fd < 0 || libevdev_new_from_fd(d.fd, &d.evdev) < 0)
        return false;
    libevdev_set_clock_id(d.evdev, CLOCK_MONOTONIC);
    d.absolute = absolute;
    if (absolute) {
        d.min_x = libevdev_get_abs_minimum(d.evdev, ABS_X);
        d.max_x = libevdev_get_abs_maximum(d.evdev, ABS_X);
        d.min_y = libevdev_get_abs_minimum(d.evdev, ABS_Y);
        d.max_y = libevdev_get_abs_maximum(d.evdev, ABS_Y);
        d.x = libevdev_get_event_value(d.evdev, EV_ABS, ABS_X);
        d.y = libevdev_get_event_value(d.evdev, EV_ABS, ABS_Y);
    }
    return true;
}

struct frame {
    bool absolute = false;
    double when = 0;
    double a = 0; // dx, or the place's fraction across
    double b = 0;
    bool fed = false;
    double fed_at = 0;
};

std::deque<frame> queue;

void frame_done(device& d, const input_event& ev) {
    if (!d.moved)
        return;
    d.moved = false;
    frame f;
    f.absolute = d.absolute;
    f.when = double(ev.input_event_sec) + double(ev.input_event_usec) / 1e6;
    if (d.absolute) {
        f.a = double(d.x - d.min_x) / (d.max_x - d.min_x + 1);
        f.b = double(d.y - d.min_y) / (d.max_y - d.min_y + 1);
    } else {
        f.a = d.dx;
        f.b = d.dy;
    }
    d.dx = d.dy = 0;
    queue.push_back(f);
}

// As the listener does: the front frame is fed, and handed on once the source is settled or
// its patience has passed. The seconds until then, or -1 when the queue is empty.
double hand_on(keyloom::wayland::pointer_source& source) {
    while (!queue.empty()) {
        frame& f = queue.front();
        if (!f.fed) {
            if (f.absolute)
                source.absolute_motion(f.when, f.a, f.b);
            else
                source.relative_motion(f.when, f.a, f.b);
            f.fed = true;
            f.fed_at = keyloom::monotonic_now();
        }
        if (!source.settled()) {
            const double left = f.fed_at + source.settle_patience() - keyloom::monotonic_now();
            if (left > 0)
                return left;
        }
        const keyloom::wayland::desktop_point at = source.position();
        const auto us = static_cast<long long>(std::llround(f.when * 1e6));
        std::printf("FRAME %lld %.4f %.4f %s %lld %.6f %.6f\n", us / 1000, at.x, at.y,
                    f.absolute ? "abs" : "rel", us, f.a, f.b);
        std::fflush(stdout);
        queue.pop_front();
    }
    return -1;
}

void read_device(device& d) {
    input_event ev;
    int rc;
    while ((rc = libevdev_next_event(d.evdev, LIBEVDEV_READ_FLAG_NORMAL, &ev)) >= 0) {
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            std::fprintf(stderr, "probe: events dropped\n");
            continue;
        }
        if (ev.type == EV_REL && ev.code == REL_X) {
            d.dx += ev.value;
            d.moved = true;
        } else if (ev.type == EV_REL && ev.code == REL_Y) {
            d.dy += ev.value;
            d.moved = true;
        } else if (ev.type == EV_ABS && ev.code == ABS_X) {
            d.x = ev.value;
            d.moved = true;
        } else if (ev.type == EV_ABS && ev.code == ABS_Y) {
            d.y = ev.value;
            d.moved = true;
        } else if (ev.type == EV_SYN && ev.code == SYN_REPORT) {
            frame_done(d, ev);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TABLET_NODE MOUSE_NODE\n", argv[0]);
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopping = 1; });
    std::signal(SIGINT, [](int) { stopping = 1; });
    device tablet, mouse;
    if (!open_device(argv[1], tablet, true) || !open_device(argv[2], mouse, false)) {
        std::fprintf(stderr, "probe: can't read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    // The desktop as Keyloom's window sees it, from Qt's screens, as in the program.
    QGuiApplication app(argc, argv);
    const double deadline = keyloom::monotonic_now() + 20;
    while (!keyloom::wayland::desktop_area() && keyloom::monotonic_now() < deadline) {
        QGuiApplication::processEvents();
        usleep(10'000);
    }
    auto source = keyloom::wayland::make_pointer_source();
    source->relative_device(argv[2]);
    const keyloom::wayland::desktop_point start = source->position();
    // Whether the compositor reports the position (a descriptor to read it from) or it is
    // followed from the motion alone.
    std::printf("START %.4f %.4f %s\n", start.x, start.y,
                source->fd() >= 0 ? "reported" : "followed");
    std::fflush(stdout);
    double wait = -1;
    while (stopping == 0) {
        pollfd fds[] = {{tablet.fd, POLLIN, 0}, {mouse.fd, POLLIN, 0}, {source->fd(), POLLIN, 0}};
        const int timeout = wait < 0 ? 200 : int(std::ceil(wait * 1000));
        if (poll(fds, 3, timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[2].revents != 0)
            source->read_reports();
        if (fds[0].revents != 0)
            read_device(tablet);
        if (fds[1].revents != 0)
            read_device(mouse);
        wait = hand_on(*source);
    }
    std::printf("END\n");
    return 0;
}
