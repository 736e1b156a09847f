// SPDX-License-Identifier: MIT
#include "platform/clock.hpp"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace keyloom {

namespace {

// A wake-up from the kernel lands some tens of microseconds after the asked time even with a
// timer slack of 1 ns. Waking this much early and spinning the rest keeps a replay on its
// timeline; each further microsecond of spin costs CPU. The trade-off is measured in
// docs/benchmarks.md ("Replay timing", the spin margin).
constexpr double spin_margin = 35e-6;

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

// The futex word is the atomic's own 32 bits.
const std::uint32_t* word(const std::atomic<std::uint32_t>& a) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
    return reinterpret_cast<const std::uint32_t*>(&a);
}

// FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, so a wait interrupted by a
// signal or a spurious wake-up resumes towards the same moment.
void futex_wait_until(const std::atomic<std::uint32_t>& a, std::uint32_t seen,
                      const timespec& deadline) {
    syscall(SYS_futex, word(a), FUTEX_WAIT_BITSET_PRIVATE, seen, &deadline, nullptr,
            FUTEX_BITSET_MATCH_ANY);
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

bool sleep_until(double deadline, const std::atomic<std::uint32_t>& stops, std::uint32_t seen) {
    const auto stopped = [&] { return stops.load(std::memory_order_acquire) != seen; };
    if (stopped())
        return false;
    if (!(deadline > monotonic_now()))
        return true;
    lower_timer_slack_once();
    const double wake = deadline - spin_margin;
    if (wake > monotonic_now()) {
        // Beyond what a timespec holds the wait is endless, which only a stop ends.
        const timespec ts = to_timespec(wake >= endless ? endless : wake);
        // The kernel compares the word with `seen` before sleeping: a stop that lands between
        // the test above and the wait makes it return at once.
        while (!stopped() && monotonic_now() < wake)
            futex_wait_until(stops, seen, ts);
    }
    while (monotonic_now() < deadline) {
        if (stopped())
            return false;
        cpu_relax();
    }
    return true;
}

void wake_sleepers(const std::atomic<std::uint32_t>& stops) {
    syscall(SYS_futex, word(stops), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

} // namespace keyloom
