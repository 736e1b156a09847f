#include "platform/clock.hpp"

#include <windows.h>

#include <memory>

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

} // namespace keyloom
