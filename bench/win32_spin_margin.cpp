// SPDX-License-Identifier: MIT
// How the spin margin of a timed wait trades lateness for CPU on this system: waits alone, no
// injection, each to a deadline one gap after the previous wake-up (as the playback worker
// waits), with the same high-resolution waitable timer as platform/win32/clock.cpp and several
// margin rules: fixed ones, one learned from the timer's lateness (its 90th percentile), and the
// learned one held to 5 % of the gap, which is the rule the clock uses. Prints the lateness
// p50 / p90 / p99 and the CPU of the waiting thread for 1 ms and 10 ms gaps.
//
//   keyloom_win32_spin_margin
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2
#endif

namespace {

double now() {
    static const double period = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * period;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

double seconds(const FILETIME& f) {
    return static_cast<double>((static_cast<std::uint64_t>(f.dwHighDateTime) << 32) |
                               f.dwLowDateTime) *
           1e-7;
}

double thread_cpu() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return seconds(kernel) + seconds(user);
}

struct rule {
    const char* name;
    double margin;
    bool learned = false;
    bool capped = false;
};

struct waiter {
    HANDLE timer;
    rule r;
    double learned;
    double last_woke = 0.0;

    void wait_until(double deadline) {
        double margin = r.learned ? learned : r.margin;
        if (r.capped)
            margin = std::clamp(std::min(margin, 0.05 * (deadline - last_woke)), 20e-6, 0.002);
        for (;;) {
            const double t = now();
            const double left = deadline - t;
            if (!(left > 0.0))
                break;
            if (left > margin) {
                const double wait = left - margin;
                LARGE_INTEGER due;
                due.QuadPart = -static_cast<LONGLONG>(wait * 1e7);
                SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
                WaitForSingleObject(timer, INFINITE);
                const double late = now() - (t + wait);
                learned = std::clamp(learned + (late > learned ? 90e-6 : -10e-6), 20e-6, 0.002);
                continue;
            }
            YieldProcessor();
        }
        last_woke = now();
    }
};

} // namespace

int main() {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    if (!timer)
        timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    const rule rules[] = {
        {"fixed 1 ms", 0.001},
        {"fixed 500 us", 500e-6},
        {"fixed 200 us", 200e-6},
        {"fixed 100 us", 100e-6},
        {"fixed 50 us", 50e-6},
        {"learned", 0.0, true},
        {"learned, capped", 0.0, true, true},
    };
    for (const double gap : {0.001, 0.010}) {
        for (const rule& r : rules) {
            waiter w{timer, r, 500e-6};
            const int count = gap < 0.005 ? 3000 : 300;
            std::vector<double> late;
            const double cpu0 = thread_cpu();
            const double start = now();
            w.last_woke = start;
            double previous = start;
            for (int i = 0; i < count; ++i) {
                const double deadline = previous + gap;
                w.wait_until(deadline);
                previous = now();
                late.push_back((previous - deadline) * 1e6);
            }
            const double wall = now() - start;
            std::printf("%5.0f us gaps, %-16s lateness p50 %5.0f us, p90 %5.0f us, p99 %6.0f us, "
                        "CPU %5.1f %%\n",
                        gap * 1e6, r.name, percentile(late, 0.5), percentile(late, 0.9),
                        percentile(late, 0.99), 100.0 * (thread_cpu() - cpu0) / wall);
        }
    }
    return 0;
}
