#pragma once

namespace keyloom {

// Seconds on a monotonic clock that wall-clock changes can't move. The listener's time stamps
// use the same clock.
double monotonic_now();

// Sleeps until monotonic_now() >= deadline, as precisely as the platform allows. Never returns
// early; returns at once for a deadline in the past.
void sleep_until(double deadline);

} // namespace keyloom
