// SPDX-License-Identifier: MIT
#include "platform/wayland/report_matching.hpp"

#include <algorithm>
#include <cmath>

namespace keyloom::wayland {

namespace {

// How far from a pixel's middle a foreseen place may be and still be its: half a pixel and the
// following's error.
constexpr double reach = 0.65;
// How near the middle between two pixels the foreseen place may be and still be trusted.
constexpr double doubt = 0.1;

bool near_middle(double v) {
    return std::fabs(v - std::floor(v) - 0.5) < doubt;
}

desktop_point pixel_of(desktop_point p) {
    return {std::round(p.x), std::round(p.y)};
}

// More frames in a row than the compositor reads at once while it keeps up (a batch's last
// frame fits its report and starts the count again), and few enough that a following that has
// slipped most of a pixel, which no report fits any more, is put right before many frames are
// handed on a pixel off. Starting again where nothing was wrong costs nothing: the latest
// report is then found to be of a recent frame as foreseen.
constexpr int misfits_before_lost = 5;
// Enough frames to find the latest report's among when the following goes astray, and fewer
// than a circle's worth, so that one from a round before doesn't fit better.
constexpr std::size_t recent_frames = 32;

// The place foreseen for the newest frame fed that happened before `arrived`.
std::optional<desktop_point> newest_before(const report_matching& m, double arrived) {
    if (m.recent.empty() || !(m.recent.back().when < arrived))
        return std::nullopt;
    return m.recent.back().predicted;
}

// Where the following starts again once it went astray: where the newest frame is, put right
// by what separates the latest report from the frame it is of.
desktop_point restart_at(const report_matching& m, const report_matching::early_report& latest) {
    const desktop_point newest = m.recent.back().predicted;
    const auto moved_by = [&](desktop_point of) {
        return pixel_of({newest.x + latest.at.x - of.x, newest.y + latest.at.y - of.y});
    };
    // In a pixel next to that of the newest frame fed before it came: the following slipped
    // by less than a pixel and the report is that frame's. (Where the pointer moves a pixel
    // or so a frame, the frame foreseen nearest to the report would be the one before.)
    if (const std::optional<desktop_point>& fed = latest.newest_fed;
        fed && std::fabs(latest.at.x - fed->x) < 1.5 && std::fabs(latest.at.y - fed->y) < 1.5)
        return moved_by(*fed);
    // Farther: the compositor fell behind, and the report is of the recent frame before it
    // arrived foreseen nearest to it.
    const report_matching::pending_frame* of = nullptr;
    double nearest = 0;
    for (const report_matching::pending_frame& f : m.recent) {
        if (!(f.when < latest.arrived))
            continue;
        const double d = std::hypot(latest.at.x - f.predicted.x, latest.at.y - f.predicted.y);
        if (of == nullptr || d <= nearest) {
            of = &f;
            nearest = d;
        }
    }
    return of != nullptr ? moved_by(of->predicted) : latest.at;
}

void misfit(report_matching& m) {
    if (++m.misfits < misfits_before_lost)
        return;
    m.misfits = 0;
    m.lost = true;
    m.at = restart_at(m, m.unmatched.back());
    m.unmatched.clear();
}

} // namespace

bool report_fits(desktop_point reported, desktop_point predicted) {
    return std::fabs(predicted.x - reported.x) < reach &&
           std::fabs(predicted.y - reported.y) < reach;
}

desktop_point within_pixel(desktop_point followed, desktop_point known) {
    // Inside it, not on its edge: a place half way rounds to the next pixel.
    constexpr double inside = 0.5 - 0.01;
    return {std::clamp(followed.x, known.x - inside, known.x + inside),
            std::clamp(followed.y, known.y - inside, known.y + inside)};
}

bool frame_begins(report_matching& m, double when, desktop_point followed) {
    // The listener has given up on those still waiting.
    m.lapses += int(m.awaiting.size());
    m.awaiting.clear();
    bool told = false;
    while (!m.unmatched.empty() && m.unmatched.front().arrived < when) {
        if (report_fits(m.unmatched.front().at, followed)) {
            m.at = m.unmatched.front().at;
            m.misfits = 0;
            told = true;
        }
        m.unmatched.pop_front();
    }
    return told;
}

bool frame_fed(report_matching& m, double when, desktop_point predicted) {
    m.recent.push_back({when, predicted});
    if (m.recent.size() > recent_frames)
        m.recent.pop_front();
    // Reports from after the frame happened: the compositor read the device first. One that
    // fits is this frame's; one that doesn't is of a later frame read with this one.
    if (!m.unmatched.empty()) {
        if (report_fits(m.unmatched.front().at, predicted)) {
            m.at = m.unmatched.front().at;
            m.unmatched.pop_front();
            m.misfits = 0;
            return true;
        }
        m.at = pixel_of(predicted);
        misfit(m);
        return false;
    }
    const desktop_point pixel = pixel_of(predicted);
    if (pixel.x == m.at.x && pixel.y == m.at.y && !near_middle(predicted.x) &&
        !near_middle(predicted.y))
        return false;
    m.awaiting.push_back({when, predicted});
    return false;
}

bool report_arrived(report_matching& m, double arrived, desktop_point at) {
    // The first is where the pointer is until a frame moves it.
    if (!m.known) {
        m.at = at;
        m.known = true;
        m.unmatched.push_back({arrived, at, std::nullopt});
        return true;
    }
    if (m.awaiting.empty() || !(m.awaiting.front().when < arrived)) {
        m.unmatched.push_back({arrived, at, newest_before(m, arrived)});
        return false;
    }
    const report_matching::pending_frame f = m.awaiting.front();
    m.awaiting.pop_front();
    m.lapses = 0;
    if (report_fits(at, f.predicted)) {
        m.at = at;
        m.misfits = 0;
        return true;
    }
    // Of a later frame, read with this one: this one is where it was foreseen to be.
    m.at = pixel_of(f.predicted);
    m.unmatched.push_back({arrived, at, newest_before(m, arrived)});
    misfit(m);
    return false;
}

bool take_lost(report_matching& m) {
    const bool lost = m.lost;
    m.lost = false;
    return lost;
}

bool settled(const report_matching& m) {
    constexpr int lapses_before_giving_up = 3;
    return m.awaiting.empty() || !m.known || m.lapses >= lapses_before_giving_up;
}

} // namespace keyloom::wayland
