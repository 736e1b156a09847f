// Replays a stream of pointer moves the way playback times records: before each one it sleeps
// for the recorded gap, counted from the moment the previous one was injected, then injects it
// through the real synthesizer. The witness (replay_listener_bench) measures what arrives.
//
//   replay_timing_bench COUNT GAP_MS        (on the display named by DISPLAY)
//
// Prints how late each sleep woke (its own view, without the X server in between) and the
// process's CPU time per second of replay, which is the cost of the precise sleep.

#include "platform/clock.hpp"
#include "platform/input_synthesizer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COUNT GAP_MS\n", argv[0]);
        return 2;
    }
    const long count = std::atol(argv[1]);
    const double gap = std::atof(argv[2]) / 1000.0;
    auto mouse = keyloom::make_mouse_controller();

    std::vector<double> late;
    late.reserve(static_cast<std::size_t>(count));
    const double wall_start = keyloom::monotonic_now();
    const double cpu_start = cpu_seconds();
    for (long i = 0; i < count; ++i) {
        double deadline = keyloom::monotonic_now() + gap;
        keyloom::sleep_until(deadline);
        late.push_back(keyloom::monotonic_now() - deadline);
        // The same positions the peers' streams go through.
        mouse->set_position(std::int64_t{100 + i % 1000}, std::int64_t{100 + (i / 1000) % 2});
    }
    const double wall = keyloom::monotonic_now() - wall_start;
    const double cpu = cpu_seconds() - cpu_start;
    std::sort(late.begin(), late.end());
    auto at = [&](double q) {
        return 1e6 * late[std::min(late.size() - 1, static_cast<std::size_t>(q * late.size()))];
    };
    if (!late.empty())
        std::printf("sleep lateness us: p50 %.1f p90 %.1f p99 %.1f max %.1f; ", at(0.5), at(0.9),
                    at(0.99), 1e6 * late.back());
    std::printf("cpu %.1f%% of one core over %.3f s\n", 100.0 * cpu / wall, wall);
    return 0;
}
