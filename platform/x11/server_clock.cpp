// SPDX-License-Identifier: MIT
#include "platform/x11/server_clock.hpp"

#include <algorithm>

namespace keyloom {

std::int64_t unwrap_server_ms(server_clock& c, std::uint32_t raw_ms) {
    if (!c.started) {
        c.started = true;
        c.last_raw_ms = raw_ms;
        c.last_ms = raw_ms;
        return c.last_ms;
    }
    auto delta = static_cast<std::int32_t>(raw_ms - c.last_raw_ms);
    c.last_raw_ms = raw_ms;
    c.last_ms += delta;
    return c.last_ms;
}

void note_server_sample(server_clock& c, std::int64_t server_ms, double seen) {
    double server_seconds = static_cast<double>(server_ms) / 1000.0;
    double sample = seen - server_seconds;
    if (!c.has_offset) {
        c.has_offset = true;
        c.offset = sample;
    } else {
        // Aged by the server's time between the samples, not ours: a sample that arrives
        // seconds late must not loosen the estimate by its own lateness.
        double elapsed = std::max(0.0, server_seconds - c.offset_at);
        c.offset = std::min(c.offset + server_clock_drift_allowance * elapsed, sample);
    }
    c.offset_at = std::max(c.offset_at, server_seconds);
}

bool delivered_promptly(server_clock& c, std::uint32_t first_raw_ms, double received) {
    std::int64_t ms = unwrap_server_ms(c, first_raw_ms);
    note_server_sample(c, ms, received);
    double earliest = static_cast<double>(ms) / 1000.0 + c.offset;
    return received <= earliest + server_clock_resolution;
}

double event_time(server_clock& c, std::uint32_t raw_ms, double received, bool prompt) {
    std::int64_t ms = unwrap_server_ms(c, raw_ms);
    note_server_sample(c, ms, received);
    double earliest = static_cast<double>(ms) / 1000.0 + c.offset;
    double when = prompt ? std::clamp(received, earliest, earliest + server_clock_resolution)
                         : std::min(received, earliest + server_clock_late_placement);
    when = std::max(when, c.last_when);
    c.last_when = when;
    return when;
}

} // namespace keyloom
