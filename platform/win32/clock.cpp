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

// One timer per thread, so concurrent sleepers never share one. The high-resolution kind wakes
// within a fraction of a millisecond; older systems only have the coarse one.
HANDLE thread_timer() {
    thread_local unique_handle timer{[] {
        HANDLE h = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
        if (!h)
            h = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        return h;
    }()};
    return timer.get();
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

HANDLE thread_wake_event() {
    thread_local unique_handle event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    return event.get();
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

// The timer may wake up to about this late; the rest of the wait is spun, so the deadline is
// met without oversleeping.
constexpr double spin_margin = 0.001;

} // namespace

double monotonic_now() {
    static const double period = counter_period();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * period;
}

void sleep_until(double deadline) {
    for (;;) {
        const double left = deadline - monotonic_now();
        if (left <= 0.0)
            return;
        if (left > spin_margin) {
            HANDLE timer = thread_timer();
            const double wait = left - spin_margin;
            if (timer) {
                LARGE_INTEGER due;
                due.QuadPart = -static_cast<LONGLONG>(wait * 1e7); // relative, 100 ns units
                if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
                    WaitForSingleObject(timer, INFINITE);
                    continue;
                }
            }
            Sleep(static_cast<DWORD>(wait * 1000.0));
            continue;
        }
        YieldProcessor();
    }
}

bool sleep_until(double deadline, const std::atomic<std::uint32_t>& stops, std::uint32_t seen) {
    const auto stopped = [&] { return stops.load(std::memory_order_acquire) != seen; };
    HANDLE event = thread_wake_event();
    HANDLE timer = thread_timer();
    if (!event || !timer) {
        // Without handles, sleep in short steps and look for a stop between them.
        while (!stopped() && monotonic_now() < deadline)
            sleep_until(std::min(deadline, monotonic_now() + 0.001));
        return !stopped();
    }
    // Entered before the stop is tested, so a stop from then on finds the event.
    const sleeper_entry entry(&stops, event);
    for (;;) {
        if (stopped())
            return false;
        const double left = deadline - monotonic_now();
        if (left <= 0.0)
            return true;
        if (left > spin_margin) {
            LARGE_INTEGER due;
            due.QuadPart = -static_cast<LONGLONG>((left - spin_margin) * 1e7);
            if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
                const HANDLE handles[] = {timer, event};
                WaitForMultipleObjects(2, handles, FALSE, INFINITE);
                continue;
            }
        }
        YieldProcessor();
    }
}

void wake_sleepers(const std::atomic<std::uint32_t>& stops) {
    const std::lock_guard lock(sleepers().mutex);
    for (const auto& [on, event] : sleepers().sleeping)
        if (on == &stops)
            SetEvent(event);
}

} // namespace keyloom
