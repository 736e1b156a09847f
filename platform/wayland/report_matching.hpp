// SPDX-License-Identifier: MIT
#pragma once

#include "platform/wayland/pointer_position.hpp"

#include <deque>

namespace keyloom::wayland {

// A compositor that tells where its pointer is (KWin, GNOME Shell) reports it in whole pixels,
// once each time that whole pixel changes, in order; several frames it read at once (KWin adds
// up the motion it finds queued) get one report, and a frame that moves the pointer within its
// pixel, or pushes it against the desktop's edge, none. The reports come on a channel of their
// own, sooner or later than the kernel hands the same motion to Keyloom. So each frame's place
// is foreseen by following the motion as libinput accelerates it, kept within the pixel each
// report gives, and a report is paired with the frame whose place it fits. Times are on the
// monotonic clock: a frame's is the kernel's stamp, a report's when it arrived, and a report
// can only belong to a frame from before it arrived.
struct report_matching {
    struct pending_frame {
        double when = 0;
        desktop_point predicted;
    };
    struct early_report {
        double arrived = 0;
        desktop_point at;
    };
    std::deque<pending_frame> awaiting; // expected to get a report, which hasn't come
    std::deque<early_report> unmatched; // reports that came with no frame they fit
    std::deque<pending_frame> recent;   // the latest frames fed, newest last
    desktop_point at;                   // the position as of the last frame accounted for
    bool known = false;                 // whether any report came at all
    int lapses = 0;                     // frames in a row whose report never came
    int misfits = 0;                    // frames in a row that no report fitted
    int slips = 0;     // of those, in a row, with a report a pixel from the recent frame nearest it
    bool lost = false; // the following is taken to be wrong: put it at `at`
};

// Whether a report of the whole pixel `reported` fits a frame foreseen to take the pointer to
// `predicted` (the following errs by a few hundredths of a pixel a frame at most).
bool report_fits(desktop_point reported, desktop_point predicted);

// The followed place put within the whole pixel `known` (what the compositor said it is in).
desktop_point within_pixel(desktop_point followed, desktop_point known);

// Before a frame: the reports that came before it happened are of earlier frames; one that
// fits where the pointer is followed to (`followed`) tells the pixel it is in. Whether one did.
bool frame_begins(report_matching& m, double when, desktop_point followed);
// Then the frame, in the order the kernel handed it on, once the one before is settled or the
// listener gave up waiting for it (then taken not to have moved the pointer to another pixel),
// with the place it is foreseen to take the pointer to. Whether a report came for it already.
bool frame_fed(report_matching& m, double when, desktop_point predicted);
// Whether the report was paired with a frame waiting for it, or is the first: then the
// followed place belongs within its pixel.
bool report_arrived(report_matching& m, double arrived, desktop_point at);

// Whether the following went astray (many frames in a row that the reports coming don't fit,
// or a few whose reports are each a pixel from the frame nearest them): then it is to start
// again within the pixel `at` now is: where the newest frame is, the following put right by
// what separates the latest report from the frame it is of (the recent frame before it
// arrived foreseen nearest to it), so that a report that came late doesn't take the pointer
// back to where it was. Clears it.
bool take_lost(report_matching& m);

// Whether every frame fed is accounted for; also before any report, and once the reports seem
// to have stopped (several frames in a row never got one), so as not to hold every record for
// nothing.
bool settled(const report_matching& m);

} // namespace keyloom::wayland
