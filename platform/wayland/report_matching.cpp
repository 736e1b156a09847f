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

// More frames in a row than the compositor ever reads at once.
constexpr int misfits_before_lost = 30;
// Misfits in a row of reports each in a pixel next to that of a recent frame, and nearer to
// none: few, so that a following that has slipped most of a pixel, which no report fits any
// more, is put right before many frames are handed on a pixel off. (Reports farther off are
// of frames the compositor read at once, or before Keyloom: those wait for it to catch up.)
constexpr int slips_before_lost = 5;
// Enough frames to find the latest report's among when the following goes astray, and fewer
// than a circle's worth, so that one from a round before doesn't fit better.
constexpr std::size_t recent_frames = 32;

// The recent frame from before the report came foreseen nearest to it, if any.
const report_matching::pending_frame* nearest_frame(const report_matching& m,
                                                    const report_matching::early_report& latest) {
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
    return of;
}

desktop_point restart_at(const report_matching& m, const report_matching::early_report& latest) {
    const report_matching::pending_frame* of = nearest_frame(m, latest);
    if (of == nullptr)
        return latest.at;
    const desktop_point newest = m.recent.back().predicted;
    return pixel_of(
        {newest.x + latest.at.x - of->predicted.x, newest.y + latest.at.y - of->predicted.y});
}

// Whether a report that fits no frame is in a pixel next to that of the recent frame foreseen
// nearest to it.
bool slipped(const report_matching& m, const report_matching::early_report& latest) {
    const report_matching::pending_frame* of = nearest_frame(m, latest);
    return of != nullptr && std::fabs(latest.at.x - of->predicted.x) < 1.5 &&
           std::fabs(latest.at.y - of->predicted.y) < 1.5;
}

void misfit(report_matching& m, const report_matching::early_report& latest) {
    m.slips = slipped(m, latest) ? m.slips + 1 : 0;
    if (++m.misfits < misfits_before_lost && m.slips < slips_before_lost)
        return;
    m.misfits = 0;
    m.slips = 0;
    m.lost = true;
    m.at = restart_at(m, latest);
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
            m.slips = 0;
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
            m.slips = 0;
            return true;
        }
        m.at = pixel_of(predicted);
        misfit(m, m.unmatched.back());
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
        m.unmatched.push_back({arrived, at});
        return true;
    }
    if (m.awaiting.empty() || !(m.awaiting.front().when < arrived)) {
        m.unmatched.push_back({arrived, at});
        return false;
    }
    const report_matching::pending_frame f = m.awaiting.front();
    m.awaiting.pop_front();
    m.lapses = 0;
    if (report_fits(at, f.predicted)) {
        m.at = at;
        m.misfits = 0;
        m.slips = 0;
        return true;
    }
    // Of a later frame, read with this one: this one is where it was foreseen to be.
    m.at = pixel_of(f.predicted);
    m.unmatched.push_back({arrived, at});
    misfit(m, m.unmatched.back());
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
