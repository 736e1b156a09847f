// SPDX-License-Identifier: MIT
#pragma once

namespace keyloom {

// Where a replay stands on the recorded timeline, in the clock's seconds.
//
// Records are due on the recorded timeline: each gap counts from the moment the previous record
// was due, so neither the time spent injecting nor a wake-up a little late stretches the
// replay; over thousands of 1 ms gaps those would add up to seconds. What is behind is made up
// gently: a wait never ends sooner than half its gap after the previous injection began, so no
// two events arrive together, and lateness beyond `forgiven_lateness` (the machine stalled, an
// injection took longer than the gaps) is dropped, so the replay goes on at its pace instead of
// hurrying afterwards.
struct timeline {
    double due = 0.0; // when the previous record was due
};

inline constexpr double forgiven_lateness = 0.020;

// Key events are never injected closer together than this, at any speed: an input method
// (ibus-hangul) handles keys on a thread of its own, and key events closer together overtake
// the text it commits, so syllables come out in the wrong order. Pointer events are not held.
inline constexpr double min_key_gap = 0.005;

// Moves the timeline on to the next record, `delay` seconds after the previous one (already
// divided by the speed), whose injection began at `started`; returns when to inject the next.
double next_deadline(timeline& t, double started, double delay);

} // namespace keyloom
