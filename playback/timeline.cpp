// SPDX-License-Identifier: MIT
#include "playback/timeline.hpp"

#include <algorithm>

namespace keyloom {

double next_deadline(timeline& t, double started, double delay) {
    // Lateness past forgiven_lateness is dropped: due 1.0, started 1.05, delay 0.01 gives due
    // 1.04, returning 1.055.
    t.due = std::max(t.due, started - forgiven_lateness) + delay;
    return std::max(t.due, started + delay / 2);
}

} // namespace keyloom
