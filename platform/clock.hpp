// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>

namespace keyloom {

// Seconds on a monotonic clock that wall-clock changes can't move. The listener's time stamps
// use the same clock.
double monotonic_now();

// Sleeps until monotonic_now() >= deadline, as precisely as the platform allows. Never returns
// early; returns at once for a deadline in the past.
void sleep_until(double deadline);

// The same sleep, cut short once `stops` no longer holds `seen`: returns true when the
// deadline was reached, false as soon as a stop is seen (also one from before the call).
// A stop wakes the sleeper only through wake_sleepers().
bool sleep_until(double deadline, const std::atomic<std::uint32_t>& stops, std::uint32_t seen);

// Wakes every thread sleeping on `stops`; called after `stops` has been changed. Any thread.
void wake_sleepers(const std::atomic<std::uint32_t>& stops);

} // namespace keyloom
