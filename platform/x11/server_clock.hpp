// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace keyloom {

// Maps the X server's millisecond time stamps onto monotonic_now().
//
// The server stamps every input event when it happens but may hold the recorded data for a
// long while before sending it, so the moment it reaches us says little. What it does say is
// an upper bound: nothing arrives before it happened. The smallest (arrival - server time)
// seen is therefore the best estimate of the offset between the two clocks; it is allowed to
// creep upwards slowly so that a drift between two machines' clocks can't pin it too low.
struct server_clock {
    bool started = false;
    std::uint32_t last_raw_ms = 0;
    std::int64_t last_ms = 0; // last_raw_ms without the 32-bit wrap

    bool has_offset = false;
    double offset = 0;    // local seconds minus server seconds, upper-bound estimate
    double offset_at = 0; // server seconds of the last update of `offset`

    double last_when = 0;
};

// How fast the offset estimate may grow, in seconds per second: above the drift between two
// machines' quartz clocks (on one machine both clocks are the same), and small enough that
// the listener's round trip to the server once a second of activity keeps it within 50 us.
inline constexpr double server_clock_drift_allowance = 50e-6;

// The server's time stamps are whole milliseconds, truncated; an event stamped m happened in
// [m, m + 1 ms). An event that came promptly is stamped with its arrival, which is then
// within that millisecond; one held back by the server is placed in the middle of it.
inline constexpr double server_clock_resolution = 1e-3;
inline constexpr double server_clock_late_placement = 0.5e-3;

// Extends a 32-bit millisecond time (it wraps every 49.7 days) to 64 bits. Times may come
// slightly out of order; each is read as the nearest one to the time before it.
std::int64_t unwrap_server_ms(server_clock& c, std::uint32_t raw_ms);

// Notes that something the server stamped `server_ms` had happened by local time `seen`.
void note_server_sample(server_clock& c, std::int64_t server_ms, double seen);

// Whether events read together came promptly, judged by the first of them: it arrived within
// the millisecond it was stamped with. Later ones in the same read can't tell, as they waited
// for the same read.
bool delivered_promptly(server_clock& c, std::uint32_t first_raw_ms, double received);

// The local moment an event stamped `raw_ms` happened, given that it was received at
// `received`, `prompt` as delivered_promptly() said of its read. Never later than `received`,
// never before an earlier event's result.
double event_time(server_clock& c, std::uint32_t raw_ms, double received, bool prompt);

} // namespace keyloom
