// SPDX-License-Identifier: MIT
#include "platform/clock.hpp"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2 // Windows 10 1803; older headers lack it
#endif

namespace keyloom {
namespace {

double counter_period() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1.0 / static_cast<double>(f.QuadPart);
}

struct handle_closer {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using unique_handle = std::unique_ptr<void, handle_closer>;

// The timer wakes a sleeper some time after the asked moment; the sleeper asks to be woken this
// much early and spins the rest, so the deadline is met without oversleeping. How late a timer
// wakes depends on the system and its load, so each thread learns it: the margin follows the
// 90th percentile of its own timer's lateness. Spinning is what a replay's CPU goes to, so the
// margin is also held to a share of the time since the thread last woke (the gap between two
// records); a replay is then late by what the timer is late beyond that. The figures are in
// docs/benchmarks.md ("Replay timing under Wine", the spin margin).
constexpr double first_margin = 0.0005;
constexpr double least_margin = 20e-6;  // the spin loop's own granularity and then some
constexpr double most_margin = 0.002;   // beyond this, spinning costs more than lateness
constexpr double spin_share = 0.05;     // of the time between two wake-ups
constexpr double margin_step = 100e-6;  // how fast the margin follows a change
constexpr double margin_quantile = 0.9; // the share of wake-ups that must come in time

// The longest single timer wait; longer ones are waited for in several.
constexpr double longest_wait = 86400.0;

// One per thread, so concurrent sleepers never share a timer. The high-resolution kind wakes
// within a fraction of a millisecond; older systems only have the coarse one. The event is what
// wake_sleepers() sets.
struct thread_sleeper {
    unique_handle timer{[] {
        HANDLE h = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
        if (!h)
            h = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        return h;
    }()};
    unique_handle event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    double learned = first_margin; // the timer's lateness, as far as learned
    double last_woke = 0.0;        // when the last sleep ended; 0 before the first

    // A quantile follows from steps up on each late wake-up and smaller ones down otherwise.
    void learn(double lateness) {
        learned += lateness > learned ? margin_step * margin_quantile
                                      : -margin_step * (1.0 - margin_quantile);
        learned = std::clamp(learned, least_margin, most_margin);
    }
    double margin(double now, double deadline) const {
        const double since = deadline - (last_woke > 0.0 ? last_woke : now);
        return std::clamp(std::min(learned, spin_share * since), least_margin, most_margin);
    }
};

thread_sleeper& this_thread_sleeper() {
    thread_local thread_sleeper s;
    return s;
}

// A stop wakes sleepers through an event of each sleeping thread's own; the list holds the
// events of the threads sleeping now. It is never destroyed: abandoned workers may still sleep
// while the program exits.
struct sleeper_list {
    std::mutex mutex;
    std::vector<std::pair<const void*, HANDLE>> sleeping; // guarded by mutex
};

sleeper_list& sleepers() {
    static sleeper_list& list = *new sleeper_list;
    return list;
}

// Enters this thread's event in the list for the time of one sleep.
struct sleeper_entry {
    sleeper_entry(const void* on, HANDLE event) : entry(on, event) {
        const std::lock_guard lock(sleepers().mutex);
        sleepers().sleeping.push_back(entry);
    }
    ~sleeper_entry() {
        const std::lock_guard lock(sleepers().mutex);
        auto& list = sleepers().sleeping;
        list.erase(std::find(list.begin(), list.end(), entry));
    }
    sleeper_entry(const sleeper_entry&) = delete;
    sleeper_entry& operator=(const sleeper_entry&) = delete;
    std::pair<const void*, HANDLE> entry;
};

// Waits until `deadline` unless `stopped()` turns true first, which is tested before every
// wait and wake_sleepers() makes the wait end through `event`. Returns whether the deadline
// was reached.
template <class Stopped>
bool wait_until(double deadline, thread_sleeper& s, HANDLE event, Stopped stopped) {
    const double margin = s.margin(monotonic_now(), deadline);
    struct woke_on_return {
        thread_sleeper& s;
        ~woke_on_return() { s.last_woke = monotonic_now(); }
    } note{s};
    for (;;) {
        if (stopped())
            return false;
        const double now = monotonic_now();
        const double left = deadline - now;
        if (!(left > 0.0)) // also a NaN deadline: nothing to wait for
            return true;
        if (left > margin) {
            const double wait = std::min(left - margin, longest_wait);
            LARGE_INTEGER due;
            due.QuadPart = -static_cast<LONGLONG>(wait * 1e7); // relative, 100 ns units
            if (s.timer && SetWaitableTimer(s.timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
                const HANDLE handles[] = {s.timer.get(), event};
                const DWORD woke = WaitForMultipleObjects(event ? 2 : 1, handles, FALSE, INFINITE);
                if (woke == WAIT_OBJECT_0)
                    s.learn(monotonic_now() - (now + wait));
                continue;
            }
            // No timer: a coarse wait, still cut short by the event.
            const auto ms = static_cast<DWORD>(std::min(wait * 1000.0, 3600e3));
            if (ms > 0) {
                if (event)
                    WaitForSingleObject(event, ms);
                else
                    Sleep(ms);
                continue;
            }
        }
        YieldProcessor();
    }
}

} // namespace

double monotonic_now() {
    static const double period = counter_period();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * period;
}

void sleep_until(double deadline) {
    wait_until(deadline, this_thread_sleeper(), nullptr, [] { return false; });
}

bool sleep_until(double deadline, const std::atomic<std::uint32_t>& stops, std::uint32_t seen) {
    const auto stopped = [&] { return stops.load(std::memory_order_acquire) != seen; };
    thread_sleeper& s = this_thread_sleeper();
    HANDLE event = s.event.get();
    if (!event) {
        // Without an event, sleep in short steps and look for a stop between them.
        while (!stopped() && monotonic_now() < deadline)
            sleep_until(std::min(deadline, monotonic_now() + 0.001));
        return !stopped();
    }
    // A wake-up left over from an earlier sleep would only cost a turn of the loop; cleared
    // while no waker can find the event yet, so no wake-up for this sleep is lost.
    ResetEvent(event);
    // Entered before the stop is first tested: a stop made after that test finds the event in
    // the list, and one made before it is seen by the test (the list's lock orders the two).
    const sleeper_entry entry(&stops, event);
    return wait_until(deadline, s, event, stopped);
}

void wake_sleepers(const std::atomic<std::uint32_t>& stops) {
    const std::lock_guard lock(sleepers().mutex);
    for (const auto& [on, event] : sleepers().sleeping)
        if (on == &stops)
            SetEvent(event);
}

} // namespace keyloom
