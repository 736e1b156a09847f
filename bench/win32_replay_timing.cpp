// SPDX-License-Identifier: MIT
// Replay timing of the Windows program: the real playback worker replays a macro file of
// pointer moves, or of presses and releases of a character key, through the real SendInput
// synthesizers, and the real low-level-hook listener stamps each record's event as it arrives.
// The same events are also sent by a floor sender, which spins to absolute deadlines on one
// timeline and so sends as precisely as this process can: what the hook measures for it is the
// floor of what the witness can tell. Prints, for each, the span ratio (arrived / recorded), the
// lateness of each gap against the recorded one, the gaps shorter than half the recorded one
// (bursts), and the CPU the sending thread and the whole process took during the stream; and
// what one SendInput move and key cost.
//
//   keyloom_win32_replay_timing     (on a desktop of its own: it moves the pointer and types)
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

#include <windows.h>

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

double seconds(const FILETIME& f) {
    return static_cast<double>((static_cast<std::uint64_t>(f.dwHighDateTime) << 32) |
                               f.dwLowDateTime) *
           1e-7;
}

// CPU seconds (user and kernel) of the calling thread and of the process.
struct cpu_times {
    double thread = 0.0, process = 0.0;
    static cpu_times now() {
        FILETIME created, exited, kernel, user;
        cpu_times t;
        GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
        t.thread = seconds(kernel) + seconds(user);
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
        t.process = seconds(kernel) + seconds(user);
        return t;
    }
};

int x_of(int i) {
    return 100 + i % 600;
}
int y_of(int i) {
    return 100 + (i / 600) % 400;
}

// A stream of pointer moves, or of presses and releases of the 'a' key in turn.
enum class stream { moves, keys };

void write_records(const fs::path& path, stream kind, int count, double gap) {
    std::ofstream out(path, std::ios::binary);
    out << "[\n";
    for (int i = 0; i < count; ++i) {
        out << "  {\"time\": " << (1 + i) * gap;
        if (kind == stream::moves)
            out << ", \"type\": \"move\", \"x\": " << x_of(i) << ", \"y\": " << y_of(i);
        else
            out << ", \"type\": \"" << (i % 2 ? "key_release" : "key_press")
                << "\", \"key\": \"'a'\"";
        out << "}" << (i + 1 < count ? ",\n" : "\n");
    }
    out << "]";
}

void clear(arrivals& seen) {
    std::lock_guard lock(seen.mutex);
    seen.stamps.clear();
}

void report(const char* name, int count, double gap, arrivals& seen, double wall,
            const cpu_times& used) {
    sleep_until(monotonic_now() + 0.3); // the last moves reach the hook
    std::vector<double> stamps;
    {
        std::lock_guard lock(seen.mutex);
        stamps = seen.stamps;
    }
    if (stamps.size() < 2) {
        std::printf("%s: only %zu records arrived\n", name, stamps.size());
        return;
    }
    std::vector<double> lateness;
    int bursts = 0;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        const double g = stamps[i] - stamps[i - 1];
        lateness.push_back((g - gap) * 1e6);
        bursts += g < gap / 2;
    }
    const double span = (stamps.back() - stamps.front()) / (gap * (count - 1));
    std::printf("%-34s %5zu of %5d arrived, span ratio %.4f, gap lateness p50 %5.0f us, "
                "p90 %5.0f us, p99 %6.0f us, bursts %4d, CPU thread %5.1f %% process %5.1f %%\n",
                name, stamps.size(), count, span, percentile(lateness, 0.5),
                percentile(lateness, 0.9), percentile(lateness, 0.99), bursts,
                100.0 * used.thread / wall, 100.0 * used.process / wall);
}

void replay(const char* name, stream kind, int count, double gap, mouse_controller& mouse,
            keyboard_controller& keyboard, arrivals& seen) {
    const fs::path file = fs::temp_directory_path() / "keyloom-replay-timing.json";
    write_records(file, kind, count, gap);
    clear(seen);
    replays running;
    const playback_context context{mouse,
                                   keyboard,
                                   running,
                                   [](error) {},
                                   [] { return monotonic_now(); },
                                   [&running](double deadline, std::uint32_t seen) {
                                       return sleep_until(deadline, running.stop_playback, seen);
                                   },
                                   file};
    const cpu_times before = cpu_times::now();
    const double start = monotonic_now();
    playback(context, "1", "1.0", 0);
    const double wall = monotonic_now() - start;
    const cpu_times after = cpu_times::now();
    fs::remove(file);
    report(name, count, gap, seen, wall,
           {after.thread - before.thread, after.process - before.process});
}

void floor_send(const char* name, stream kind, int count, double gap, mouse_controller& mouse,
                keyboard_controller& keyboard, arrivals& seen) {
    clear(seen);
    const cpu_times before = cpu_times::now();
    const double start = monotonic_now() + gap;
    for (int i = 0; i < count; ++i) {
        const double due = start + i * gap;
        while (monotonic_now() < due)
            YieldProcessor();
        if (kind == stream::moves)
            mouse.set_position(std::int64_t{x_of(i)}, std::int64_t{y_of(i)});
        else if (i % 2)
            keyboard.release(key::character(U'a'));
        else
            keyboard.press(key::character(U'a'));
    }
    const double wall = monotonic_now() - start + gap;
    const cpu_times after = cpu_times::now();
    report(name, count, gap, seen, wall,
           {after.thread - before.thread, after.process - before.process});
}

} // namespace

int main() {
    arrivals seen;
    listener_callbacks callbacks;
    const auto stamp = [&seen](double when) {
        std::lock_guard lock(seen.mutex);
        seen.stamps.push_back(when);
    };
    callbacks.on_move = [stamp](double when, number, number) { stamp(when); };
    callbacks.on_press = [stamp](double when, key) { stamp(when); };
    callbacks.on_release = [stamp](double when, key) { stamp(when); };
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
    const double k0 = monotonic_now();
    for (int i = 0; i < probes / 10; ++i) {
        keyboard->press(key::character(U'a'));
        keyboard->release(key::character(U'a'));
    }
    std::printf("SendInput character key on its key: %.0f us each press or release (%d)\n",
                (monotonic_now() - k0) / (probes / 5) * 1e6, probes / 5);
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

    struct run {
        stream kind;
        int count;
        double gap;
        const char* floor_name;
        const char* name;
    };
    const run runs[] = {
        {stream::moves, 5000, 0.001, "floor, 5000 moves 1 ms apart",
         "Keyloom, 5000 moves 1 ms apart"},
        {stream::moves, 300, 0.010, "floor, 300 moves 10 ms apart",
         "Keyloom, 300 moves 10 ms apart"},
        {stream::keys, 120, 0.025, "floor, 120 keys 25 ms apart", "Keyloom, 120 keys 25 ms apart"},
    };
    for (const run& r : runs) {
        floor_send(r.floor_name, r.kind, r.count, r.gap, *mouse, *keyboard, seen);
        replay(r.name, r.kind, r.count, r.gap, *mouse, *keyboard, seen);
    }
    return 0;
}
