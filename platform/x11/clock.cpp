#include "platform/clock.hpp"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <sys/prctl.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace keyloom {

namespace {

// A wake-up from clock_nanosleep lands some tens of microseconds after the asked time even with
// a timer slack of 1 ns (measured: docs/benchmarks.md, "Replay timing"). Waking this much early
// and spinning the rest keeps a 1 ms replay on its timeline for a few percent of one core.
constexpr double spin_margin = 150e-6;

// Deadlines this far out (about 30 million years, or infinite) are waited for forever.
constexpr double endless = 1e15;

timespec to_timespec(double seconds) {
    double whole = std::floor(seconds);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(whole);
    ts.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
    if (ts.tv_nsec >= 1'000'000'000L) {
        ++ts.tv_sec;
        ts.tv_nsec -= 1'000'000'000L;
    }
    return ts;
}

// The default slack of 50 us would let the kernel wake the thread that much late on purpose.
void lower_timer_slack_once() {
    thread_local bool lowered = false;
    if (!lowered) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        lowered = true;
    }
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

} // namespace

double monotonic_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sleep_until(double deadline) {
    if (!(deadline > monotonic_now())) // also a NaN deadline: nothing to wait for
        return;
    lower_timer_slack_once();
    double wake = deadline - spin_margin;
    if (wake >= endless) {
        // Beyond what a timespec holds: the wait never ends, and it must not end early either.
        const timespec day{86'400, 0};
        for (;;)
            clock_nanosleep(CLOCK_MONOTONIC, 0, &day, nullptr);
    }
    if (wake > monotonic_now()) {
        timespec ts = to_timespec(wake);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
    while (monotonic_now() < deadline)
        cpu_relax();
}

} // namespace keyloom
