// Replay timing of the Windows program: the real playback worker replays a macro file of
// pointer moves through the real SendInput synthesizer, and the real low-level-hook listener
// stamps each move as it arrives. Prints the span ratio (arrived ÷ recorded) and the lateness of
// each gap against the recorded one, and what one SendInput move costs.
//
//   keyloom_win32_replay_timing     (on a desktop of its own: it moves the pointer)
#include "platform/clock.hpp"
#include "platform/input_listener.hpp"
#include "platform/input_synthesizer.hpp"
#include "playback/playback.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace keyloom;

struct arrivals {
    std::mutex mutex;
    std::vector<double> stamps;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[i];
}

void write_moves(const fs::path& path, int count, double gap) {
    std::ofstream out(path, std::ios::binary);
    out << "[\n";
    for (int i = 0; i < count; ++i) {
        out << "  {\"type\": \"move\", \"time\": " << (1 + i) * gap << ", \"x\": " << 100 + i % 600
            << ", \"y\": " << 100 + (i / 600) % 400 << "}" << (i + 1 < count ? ",\n" : "\n");
    }
    out << "]";
}

void run(const char* name, int count, double gap, mouse_controller& mouse,
         keyboard_controller& keyboard, arrivals& seen) {
    const fs::path file = fs::temp_directory_path() / "keyloom-replay-timing.json";
    write_moves(file, count, gap);
    {
        std::lock_guard lock(seen.mutex);
        seen.stamps.clear();
    }
    std::atomic<std::uint32_t> stop{0};
    const playback_context context{
        mouse,
        keyboard,
        stop,
        [](const std::string&) {},
        [](const std::string&, const std::string&) {},
        [] { return monotonic_now(); },
        [&stop](double deadline, std::uint32_t seen) { return sleep_until(deadline, stop, seen); },
        file};
    playback(context, "1", "1.0", 0);
    sleep_until(monotonic_now() + 0.3); // the last moves reach the hook
    fs::remove(file);

    std::vector<double> stamps;
    {
        std::lock_guard lock(seen.mutex);
        stamps = seen.stamps;
    }
    if (stamps.size() < 2) {
        std::printf("%s: only %zu moves arrived\n", name, stamps.size());
        return;
    }
    std::vector<double> lateness;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        lateness.push_back((stamps[i] - stamps[i - 1] - gap) * 1e6);
    const double span = (stamps.back() - stamps.front()) / (gap * (count - 1));
    std::printf("%s: %zu of %d moves arrived, span ratio %.4f, gap lateness p50 %.0f us, "
                "p90 %.0f us, p99 %.0f us\n",
                name, stamps.size(), count, span, percentile(lateness, 0.5),
                percentile(lateness, 0.9), percentile(lateness, 0.99));
}

} // namespace

int main() {
    arrivals seen;
    listener_callbacks callbacks;
    callbacks.on_move = [&seen](double when, number, number) {
        std::lock_guard lock(seen.mutex);
        seen.stamps.push_back(when);
    };
    const auto listener = start_input_listener(callbacks);
    const auto mouse = make_mouse_controller();
    const auto keyboard = make_keyboard_controller();

    // What one injected move costs the caller.
    constexpr int probes = 2000;
    const double t0 = monotonic_now();
    for (int i = 0; i < probes; ++i)
        mouse->set_position(std::int64_t{200 + i % 300}, std::int64_t{300});
    const double per_move = (monotonic_now() - t0) / probes;
    std::printf("SendInput move: %.0f us each (%d moves)\n", per_move * 1e6, probes);
    sleep_until(monotonic_now() + 0.5);

    // Sleep precision alone, without injection.
    std::vector<double> late;
    for (int i = 0; i < 500; ++i) {
        const double deadline = monotonic_now() + 0.001;
        sleep_until(deadline);
        late.push_back((monotonic_now() - deadline) * 1e6);
    }
    std::printf("sleep_until 1 ms: lateness p50 %.0f us, p90 %.0f us, p99 %.0f us\n",
                percentile(late, 0.5), percentile(late, 0.9), percentile(late, 0.99));

    run("2000 moves, 1 ms gaps", 2000, 0.001, *mouse, *keyboard, seen);
    run("200 moves, 10 ms gaps", 200, 0.010, *mouse, *keyboard, seen);
    return 0;
}
