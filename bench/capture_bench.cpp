// SPDX-License-Identifier: MIT
// Global capture on a private Xvfb: completeness at full XTest rate and at 1 kHz / 8 kHz,
// time-stamp error of recorded gaps against the injector's schedule, and the listener's CPU.
// Completeness is compared with a plain XRecord client.
//
//   capture_bench [--quick]      (--quick: shorter runs, for a smoke test)

#include "platform/clock.hpp"
#include "platform/input_listener.hpp"
#include "tests/support/private_display.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using keyloom::monotonic_now;
using keyloom::sleep_until;

// --- CPU time ---------------------------------------------------------------------------------

double ticks_to_seconds(unsigned long long ticks) {
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// utime + stime of a /proc stat file, in seconds.
double stat_cpu(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close_paren = text.rfind(')');
    if (close_paren == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(close_paren + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // Fields after the name start at 3 (state); utime is 14 and stime 15.
    if (fields.size() < 13)
        return 0;
    return ticks_to_seconds(std::stoull(fields[11]) + std::stoull(fields[12]));
}

// CPU of every thread of this process but the main one: the capture threads.
double capture_threads_cpu() {
    double total = 0;
    std::string main_tid = std::to_string(getpid());
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc/self/task"), closedir);
    while (dirent* entry = readdir(dir.get())) {
        std::string tid = entry->d_name;
        if (tid == "." || tid == ".." || tid == main_tid)
            continue;
        total += stat_cpu("/proc/self/task/" + tid + "/stat");
    }
    return total;
}

// --- statistics -------------------------------------------------------------------------------

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(std::llround(p * static_cast<double>(v.size() - 1)));
    return v[i];
}

// --- recorders --------------------------------------------------------------------------------

// What a recorder saw of the moves: its time stamp for each and when its callback ran.
struct move_log {
    std::mutex mutex;
    std::vector<double> stamps;
    std::vector<double> arrivals;
    void add(double stamp) {
        double now = monotonic_now();
        std::lock_guard lock(mutex);
        stamps.push_back(stamp);
        arrivals.push_back(now);
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return stamps.size();
    }
    void clear() {
        std::lock_guard lock(mutex);
        stamps.clear();
        arrivals.clear();
    }
};

class recorder {
public:
    virtual ~recorder() = default;
    virtual void flush() = 0;
    virtual std::size_t moves() = 0;
    virtual void clear() = 0;
    virtual double cpu() = 0;
};

class keyloom_recorder final : public recorder {
public:
    keyloom_recorder() {
        keyloom::listener_callbacks cb;
        cb.on_move = [this](double when, keyloom::number, keyloom::number) { log.add(when); };
        listener = keyloom::start_input_listener(std::move(cb));
    }
    void flush() override { listener->flush(); }
    std::size_t moves() override { return log.size(); }
    void clear() override { log.clear(); }
    double cpu() override { return capture_threads_cpu(); }

    move_log log;
    std::unique_ptr<keyloom::input_listener> listener;
};

// The textbook client: a blocking XRecordEnableContext on a thread of its own.
class plain_xrecord_recorder final : public recorder {
public:
    plain_xrecord_recorder() : control(XOpenDisplay(nullptr)), data(XOpenDisplay(nullptr)) {
        XRecordRange* range = XRecordAllocRange();
        range->device_events.first = KeyPress;
        range->device_events.last = MotionNotify;
        XRecordClientSpec clients = XRecordAllClients;
        context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(control, False);
        thread = std::thread([this] {
            XRecordEnableContext(data, context, &plain_xrecord_recorder::intercept,
                                 reinterpret_cast<XPointer>(this));
        });
        while (!started.load(std::memory_order_acquire))
            sleep_until(monotonic_now() + 1e-3);
    }
    ~plain_xrecord_recorder() override {
        XRecordDisableContext(control, context);
        XFlush(control);
        thread.join();
        XRecordFreeContext(control, context);
        XCloseDisplay(data);
        XCloseDisplay(control);
    }
    static void intercept(XPointer self, XRecordInterceptData* d) {
        auto* r = reinterpret_cast<plain_xrecord_recorder*>(self);
        if (d->category == XRecordStartOfData)
            r->started.store(true, std::memory_order_release);
        if (d->category == XRecordFromServer && (d->data[0] & 0x7f) == MotionNotify)
            r->count.fetch_add(1, std::memory_order_relaxed);
        XRecordFreeData(d);
    }
    void flush() override {
        XSync(control, False);
        sleep_until(monotonic_now() + 0.05); // it can't tell when it has caught up
    }
    std::size_t moves() override { return count.load(std::memory_order_relaxed); }
    void clear() override { count.store(0, std::memory_order_relaxed); }
    double cpu() override { return capture_threads_cpu(); }

    Display* control;
    Display* data;
    XRecordContext context = 0;
    std::atomic<bool> started{false};
    std::atomic<std::size_t> count{0};
    std::thread thread;
};

// Another client that takes the pointer's motion over the root window, as a desktop or an
// application window under the pointer does; its events make the server send promptly.
struct motion_sink {
    Display* dpy;
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit motion_sink(const std::string& name) : dpy(XOpenDisplay(name.c_str())) {
        XSelectInput(dpy, DefaultRootWindow(dpy), PointerMotionMask);
        XSync(dpy, False);
        thread = std::thread([this] {
            while (!stop.load(std::memory_order_relaxed)) {
                pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
                poll(&fd, 1, 50);
                while (XPending(dpy) > 0) {
                    XEvent e;
                    XNextEvent(dpy, &e);
                }
            }
        });
    }
    ~motion_sink() {
        stop.store(true, std::memory_order_relaxed);
        thread.join();
        XCloseDisplay(dpy);
    }
};

// --- injection --------------------------------------------------------------------------------

struct injector {
    Display* dpy;
    int i = 0;
    explicit injector(const std::string& name) : dpy(XOpenDisplay(name.c_str())) {}
    ~injector() { XCloseDisplay(dpy); }
    // Every move goes somewhere new, so the server never drops one as no motion.
    void move() {
        ++i;
        XTestFakeMotionEvent(dpy, -1, i % 1200, (i / 1200) % 800, CurrentTime);
    }
};

struct schedule_result {
    std::vector<double> injected; // local time of each injection, mid-way through sending it
    std::vector<bool> known;      // sending took under 0.2 ms, so `injected` is the truth
};

schedule_result inject_at_rate(injector& in, int count, double rate) {
    schedule_result r;
    r.injected.reserve(static_cast<std::size_t>(count));
    double t0 = monotonic_now() + 0.01;
    for (int k = 0; k < count; ++k) {
        sleep_until(t0 + k / rate);
        double before = monotonic_now();
        in.move();
        XFlush(in.dpy);
        double after = monotonic_now();
        r.injected.push_back((before + after) / 2);
        r.known.push_back(after - before < 0.2e-3);
    }
    return r;
}

void wait_for(recorder& r, std::size_t count, double timeout) {
    double end = monotonic_now() + timeout;
    r.flush();
    while (r.moves() < count && monotonic_now() < end) {
        sleep_until(monotonic_now() + 0.01);
        r.flush();
    }
}

void completeness(const char* who, recorder& r, injector& in, bool quick) {
    int burst = quick ? 20000 : 100000;
    r.clear();
    double t0 = monotonic_now();
    for (int k = 0; k < burst; ++k) {
        in.move();
        if (k % 64 == 0)
            XFlush(in.dpy);
    }
    XSync(in.dpy, False);
    double rate = burst / (monotonic_now() - t0);
    wait_for(r, static_cast<std::size_t>(burst), 5);
    std::printf("| %s | full rate (%.0f/s) | %d | %zu | %.2f %% |\n", who, rate, burst, r.moves(),
                100.0 * static_cast<double>(r.moves()) / burst);
    for (double hz : {1000.0, 8000.0}) {
        int n = quick ? 2000 : 10000;
        r.clear();
        inject_at_rate(in, n, hz);
        XSync(in.dpy, False);
        wait_for(r, static_cast<std::size_t>(n), 5);
        std::printf("| %s | %.0f Hz | %d | %zu | %.2f %% |\n", who, hz, n, r.moves(),
                    100.0 * static_cast<double>(r.moves()) / n);
    }
}

void stamp_errors(const char* where, keyloom_recorder& r, injector& in, double hz, int n) {
    r.clear();
    schedule_result s = inject_at_rate(in, n, hz);
    XSync(in.dpy, False);
    wait_for(r, static_cast<std::size_t>(n), 5);
    std::vector<double> stamps, arrivals;
    {
        std::lock_guard lock(r.log.mutex);
        stamps = r.log.stamps;
        arrivals = r.log.arrivals;
    }
    if (stamps.size() != s.injected.size()) {
        std::printf("| %s | %.0f Hz | received %zu of %d |\n", where, hz, stamps.size(), n);
        return;
    }
    std::vector<double> gap_error, naive_gap_error, delay;
    int unknown = 0;
    for (std::size_t k = 1; k < stamps.size(); ++k) {
        if (!s.known[k] || !s.known[k - 1]) {
            ++unknown; // the injector was preempted while sending: its own time is no truth
            continue;
        }
        double truth = s.injected[k] - s.injected[k - 1];
        gap_error.push_back(std::abs((stamps[k] - stamps[k - 1]) - truth) * 1e3);
        naive_gap_error.push_back(std::abs((arrivals[k] - arrivals[k - 1]) - truth) * 1e3);
    }
    for (std::size_t k = 0; k < stamps.size(); ++k)
        delay.push_back((arrivals[k] - s.injected[k]) * 1e3);
    std::vector<double> offset;
    for (std::size_t k = 0; k < stamps.size(); ++k)
        offset.push_back((stamps[k] - s.injected[k]) * 1e3);
    std::printf(
        "| %s | %.0f Hz | %d (%d) | %.3f | %.3f | %.3f | %.3f | %.3f / %.3f | %.1f / %.1f |\n",
        where, hz, n, unknown, percentile(gap_error, 0.5), percentile(gap_error, 0.99),
        *std::max_element(gap_error.begin(), gap_error.end()), percentile(offset, 0.5),
        percentile(naive_gap_error, 0.5), percentile(naive_gap_error, 0.99), percentile(delay, 0.5),
        percentile(delay, 0.99));
}

void cpu_use(const char* who, recorder& r, injector& in, bool quick) {
    double idle_seconds = quick ? 5 : 30;
    double c0 = r.cpu();
    double t0 = monotonic_now();
    sleep_until(t0 + idle_seconds);
    double idle = (r.cpu() - c0) / (monotonic_now() - t0) * 100;

    int n = quick ? 5000 : 30000;
    c0 = r.cpu();
    t0 = monotonic_now();
    inject_at_rate(in, n, 1000);
    double busy = (r.cpu() - c0) / (monotonic_now() - t0) * 100;
    std::printf("| %s | %.0f s idle | %.3f %% |\n| %s | %d s at 1 kHz | %.2f %% |\n", who,
                idle_seconds, idle, who, n / 1000, busy);
}

} // namespace

int main(int argc, char** argv) {
    bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    keyloom::testing::private_display server;
    setenv("DISPLAY", server.name().c_str(), 1);
    injector in(server.name());

    std::printf("### Completeness (moves received / injected)\n\n");
    std::printf("| recorder | injection | injected | received | kept |\n|---|---|---|---|---|\n");
    {
        keyloom_recorder r;
        completeness("keyloom", r, in, quick);
    }
    {
        plain_xrecord_recorder r;
        completeness("plain XRecord client", r, in, quick);
    }

    std::printf("\n### Time stamps (ms)\n\n");
    std::printf("| pointer over | rate | moves (gaps left out) | gap error p50 | p99 | max | stamp "
                "- injection p50 "
                "| callback-time gap error p50 / p99 | delivery delay p50 / p99 |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    {
        keyloom_recorder r;
        stamp_errors("bare root window", r, in, 1000, quick ? 2000 : 10000);
        stamp_errors("bare root window", r, in, 10, quick ? 20 : 100);
        motion_sink sink(server.name());
        stamp_errors("a window taking motion", r, in, 1000, quick ? 2000 : 10000);
        stamp_errors("a window taking motion", r, in, 10, quick ? 20 : 100);
    }

    std::printf("\n### CPU of the capture thread (%% of one core)\n\n");
    std::printf("| recorder | load | CPU |\n|---|---|---|\n");
    {
        keyloom_recorder r;
        cpu_use("keyloom", r, in, quick);
    }
    return 0;
}
