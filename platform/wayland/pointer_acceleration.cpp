// SPDX-License-Identifier: MIT
#include "platform/wayland/pointer_acceleration.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace keyloom::wayland {

namespace {

constexpr int default_dpi = 1000;
// Frames further back than this tell nothing of the present speed.
constexpr std::uint64_t motion_timeout_us = 1'000'000;
constexpr double max_velocity_diff = 1.0 / 1000; // units/µs
constexpr unsigned any_direction = 0xff;

// The octants (bit 0 north, clockwise) a motion goes in: one or two for a long one, three
// for one too short to tell.
unsigned direction_of(double x, double y) {
    if (std::fabs(x) < 2.0 && std::fabs(y) < 2.0) {
        constexpr unsigned n = 1u << 0, ne = 1u << 1, e = 1u << 2, se = 1u << 3, s = 1u << 4,
                           sw = 1u << 5, w = 1u << 6, nw = 1u << 7;
        if (x > 0 && y > 0)
            return s | se | e;
        if (x > 0 && y < 0)
            return n | ne | e;
        if (x < 0 && y > 0)
            return s | sw | w;
        if (x < 0 && y < 0)
            return n | nw | w;
        if (x > 0)
            return ne | e | se;
        if (x < 0)
            return nw | w | sw;
        if (y > 0)
            return se | s | sw;
        if (y < 0)
            return ne | n | nw;
        return any_direction;
    }
    double r = std::atan2(y, x);
    r = std::fmod(r + 2.5 * std::numbers::pi, 2 * std::numbers::pi);
    r *= 4 / std::numbers::pi;
    const int d1 = int(r + 0.9) % 8;
    const int d2 = int(r + 0.1) % 8;
    return (1u << d1) | (1u << d2);
}

accel_tracker& tracker_at(pointer_accel& a, unsigned offset) {
    const unsigned n = unsigned(a.trackers.size());
    return a.trackers[(a.current + n - offset) % n];
}

void feed(pointer_accel& a, double dx, double dy, std::uint64_t time) {
    for (accel_tracker& t : a.trackers) {
        t.dx += dx;
        t.dy += dy;
    }
    a.current = (a.current + 1) % unsigned(a.trackers.size());
    a.trackers[a.current] = {0, 0, time, direction_of(dx, dy)};
}

double tracker_velocity(const accel_tracker& t, std::uint64_t time) {
    return std::hypot(t.dx, t.dy) / double(time - t.time + 1);
}

double velocity(pointer_accel& a, std::uint64_t time) {
    double result = 0;
    double initial = 0;
    unsigned dir = tracker_at(a, 0).direction;
    for (unsigned offset = 1; offset < a.trackers.size(); ++offset) {
        const accel_tracker& t = tracker_at(a, offset);
        if (t.time > time)
            break;
        if (time - t.time > motion_timeout_us) {
            // The first motion after a pause: as if it took the whole timeout.
            if (offset == 1)
                result = tracker_velocity(t, t.time + motion_timeout_us);
            break;
        }
        const double v = tracker_velocity(t, time);
        dir &= t.direction;
        if (dir == 0) {
            if (offset == 1)
                result = v;
            break;
        }
        if (initial == 0 || offset <= 2) {
            result = initial = v;
        } else {
            if (std::fabs(initial - v) > max_velocity_diff)
                break;
            result = v;
        }
    }
    return result;
}

struct curve {
    double threshold; // units/µs
    double max_accel;
    double incline;
};

curve curve_for(double speed) {
    return {std::max(0.4 / 1000 - 0.25 / 1000 * speed, 0.2 / 1000), 2.0 + speed * 1.5,
            1.1 + speed * 0.75};
}

// The factor at a speed in units/µs: slowed down below 0.07 units/ms, 1 up to the
// threshold, then rising in a line to the maximum. A mouse of less than 1000 dpi works in
// its own units, with the threshold lowered and the maximum raised in proportion.
double profile(const accel_config& config, double speed_in) {
    curve c = curve_for(config.speed);
    if (config.dpi < default_dpi) {
        const double dpi_factor = config.dpi / double(default_dpi);
        c.max_accel /= dpi_factor;
        c.threshold *= dpi_factor;
    }
    double factor;
    if (speed_in * 1000 < 0.07)
        factor = 10 * speed_in * 1000 + 0.3;
    else if (speed_in < c.threshold)
        factor = 1;
    else
        factor = c.incline * (speed_in - c.threshold) * 1000 + 1;
    return std::min(c.max_accel, factor);
}

} // namespace

pointer_accel make_pointer_accel(accel_config config) {
    config.speed = std::clamp(config.speed, -1.0, 1.0);
    if (config.dpi <= 0)
        config.dpi = default_dpi;
    pointer_accel a;
    a.config = config;
    return a;
}

pixel_motion accelerate(pointer_accel& a, std::uint64_t time_us, double dx, double dy) {
    const accel_config& c = a.config;
    if (c.profile == accel_profile::flat) {
        const double factor = std::max(0.005, 1 + c.speed);
        return {factor * dx, factor * dy};
    }
    // Mice of 1000 dpi or more are taken in units of a 1000 dpi one, slower ones as they count.
    const double scale = c.dpi >= default_dpi ? double(default_dpi) / c.dpi : 1.0;
    const double ux = dx * scale, uy = dy * scale;
    feed(a, ux, uy, time_us);
    const double v = velocity(a, time_us);
    // Simpson's rule over the speeds from the frame before to this one.
    const double factor =
        (profile(c, v) + profile(c, a.last_velocity) + 4 * profile(c, (a.last_velocity + v) / 2)) /
        6;
    a.last_velocity = v;
    return {factor * ux, factor * uy};
}

int mouse_dpi_from(std::string_view property) {
    std::string_view chosen;
    std::size_t at = 0;
    while (at < property.size()) {
        std::size_t end = property.find(' ', at);
        if (end == std::string_view::npos)
            end = property.size();
        const std::string_view entry = property.substr(at, end - at);
        if (!entry.empty() && (chosen.empty() || entry.front() == '*'))
            chosen = entry;
        at = end + 1;
    }
    if (!chosen.empty() && chosen.front() == '*')
        chosen.remove_prefix(1);
    int dpi = 0;
    const auto [end, problem] = std::from_chars(chosen.data(), chosen.data() + chosen.size(), dpi);
    return problem == std::errc{} && dpi > 0 ? dpi : 0;
}

} // namespace keyloom::wayland
