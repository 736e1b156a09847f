// SPDX-License-Identifier: MIT
#include "platform/wayland/pointer_follower.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace keyloom::wayland {

namespace {

// How far back an anchor may reach: Qt hands the window its events well within this.
constexpr std::uint64_t kept_us = 3'000'000;

double squared(double v) {
    return v * v;
}

void keep_recent(pointer_follower& f) {
    if (f.steps.empty())
        return;
    const std::uint64_t newest = f.steps.back().time_us;
    while (!f.steps.empty() && f.steps.front().time_us + kept_us < newest) {
        f.before_steps = f.steps.front().after;
        f.steps.pop_front();
    }
}

void add_step(pointer_follower& f, std::uint64_t time_us, pixel_motion m, desktop_point after) {
    if (f.steps.empty())
        f.before_steps = f.at;
    f.at = after;
    f.steps.push_back({time_us, m, after});
    keep_recent(f);
}

} // namespace

pointer_follower make_pointer_follower(std::vector<desktop_rect> outputs, accel_config config,
                                       desktop_point start) {
    pointer_follower f;
    f.outputs = std::move(outputs);
    f.accel = make_pointer_accel(config);
    f.at = keep_on_outputs(f.outputs, start);
    f.before_steps = f.at;
    return f;
}

desktop_point keep_on_outputs(const std::vector<desktop_rect>& outputs, desktop_point p) {
    desktop_point best = p;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const desktop_rect& o : outputs) {
        if (o.width <= 0 || o.height <= 0)
            continue;
        const desktop_point c{std::clamp(p.x, double(o.x), double(o.x + o.width - 1)),
                              std::clamp(p.y, double(o.y), double(o.y + o.height - 1))};
        const double d = squared(c.x - p.x) + squared(c.y - p.y);
        if (d < best_distance) {
            best_distance = d;
            best = c;
        }
    }
    return best;
}

void follow_relative(pointer_follower& f, std::uint64_t time_us, double dx, double dy) {
    const pixel_motion m = accelerate(f.accel, time_us, dx, dy);
    add_step(f, time_us, m, keep_on_outputs(f.outputs, {f.at.x + m.dx, f.at.y + m.dy}));
}

void follow_absolute(pointer_follower& f, std::uint64_t time_us, desktop_point p) {
    // Kept as a step that goes to a place: going over it again after an anchor changes nothing.
    add_step(f, time_us, {std::numeric_limits<double>::quiet_NaN(), 0}, p);
}

void anchor_at(pointer_follower& f, std::uint64_t time_ms, desktop_point p) {
    // The steps before the anchor are those up to its millisecond; of those within it, as
    // many as bring the pointer nearest to it.
    std::size_t first = 0;
    while (first < f.steps.size() && f.steps[first].time_us / 1000 < time_ms)
        ++first;
    std::size_t last = first;
    while (last < f.steps.size() && f.steps[last].time_us / 1000 == time_ms)
        ++last;
    std::size_t split = first;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = first; k <= last; ++k) {
        const desktop_point q = k == 0 ? f.before_steps : f.steps[k - 1].after;
        const double d = squared(q.x - p.x) + squared(q.y - p.y);
        if (d < best) {
            best = d;
            split = k;
        }
    }
    desktop_point at = p;
    for (std::size_t k = split; k < f.steps.size(); ++k) {
        pointer_follower::step& s = f.steps[k];
        if (std::isnan(s.motion.dx))
            at = s.after;
        else
            at = keep_on_outputs(f.outputs, {at.x + s.motion.dx, at.y + s.motion.dy});
        s.after = at;
    }
    if (split == 0)
        f.before_steps = p;
    f.at = at;
}

} // namespace keyloom::wayland
