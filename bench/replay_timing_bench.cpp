// SPDX-License-Identifier: MIT
// The senders of the replay timing benchmark (bench/replay_timing.sh), on the display named by
// DISPLAY. The witness (replay_listener_bench) measures what arrives.
//
//   replay_timing_bench keyloom COUNT GAP_MS DIR   pointer moves through the real worker
//   replay_timing_bench keys GAP_MS DIR TEXT       TEXT typed through the real worker
//   replay_timing_bench floor COUNT GAP_MS         the ideal sender, absolute deadlines
//   replay_timing_bench keycost COUNT              press and release of 'a', timed
//   replay_timing_bench margins COUNT GAP_MS US... the sleep's spin margin against CPU
//
// "keyloom" and "keys" write DIR/macro.json (moves to the positions the peers go through, or a
// press and a release of each character of TEXT, GAP_MS apart) and replay it with
// keyloom::playback() on a real playback context: the X11 synthesizers, monotonic_now and the
// stoppable sleep_until, as the program has them. They print the process's CPU during the
// replay and, on the worker's own clock, how late each injection began against the previous
// one plus the gap.
//
// "floor" is the best any sender can do on this machine: deadline i is t0 + i × gap, met with
// the same precise sleep, and one XTest motion plus a flush per deadline. It has no per-gap
// rule, so a late wake-up is made up by the next one; what the witness sees of it is the
// floor of what the witness can measure.
//
// "margins" replays moves, each deadline the previous injection's start plus the gap (the sleep
// alone, without the worker's catching up), through a copy of the sleep whose spin margin is a
// parameter, for each margin given, and prints its lateness on its own clock and its CPU. A margin
// of 0 is the bare futex wait: its lateness is the wake-up latency of the kernel on this machine.

#include "macro/macro_writer.hpp"
#include "platform/clock.hpp"
#include "platform/input_synthesizer.hpp"
#include "playback/playback.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Nanoseconds this thread has spent runnable but waiting for a CPU (another process had it).
double run_queue_wait() {
    std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    unsigned long long ran = 0, waited = 0;
    if (f) {
        if (std::fscanf(f, "%llu %llu", &ran, &waited) != 2)
            waited = 0;
        std::fclose(f);
    }
    return static_cast<double>(waited) * 1e-9;
}

// What of the lateness came from wake-ups this late or later: the thread off the CPU, not
// the sleep's own error.
constexpr double off_cpu = 100e-6;

void print_tail(const std::vector<double>& late, double queued) {
    double sum = 0, tail = 0;
    long count = 0;
    for (double l : late) {
        sum += l;
        if (l >= off_cpu) {
            tail += l;
            ++count;
        }
    }
    const auto rest = static_cast<double>(late.size()) - static_cast<double>(count);
    std::printf("; late sum %.2f ms, of it %.2f ms in %ld wake-ups >= 100 us; mean of the rest "
                "%.2f us; run-queue wait %.2f ms",
                1e3 * sum, 1e3 * tail, count, rest > 0 ? 1e6 * (sum - tail) / rest : 0.0,
                1e3 * queued);
}

struct quantiles {
    double p50 = 0, p90 = 0, p99 = 0, max = 0, mean = 0;
};

// In microseconds.
quantiles summarise(std::vector<double> seconds) {
    quantiles q;
    if (seconds.empty())
        return q;
    std::sort(seconds.begin(), seconds.end());
    const auto at = [&](double f) {
        return 1e6 *
               seconds[std::min(seconds.size() - 1,
                                static_cast<std::size_t>(f * static_cast<double>(seconds.size())))];
    };
    double sum = 0;
    for (double s : seconds)
        sum += s;
    q.p50 = at(0.5);
    q.p90 = at(0.9);
    q.p99 = at(0.99);
    q.max = 1e6 * seconds.back();
    q.mean = 1e6 * sum / static_cast<double>(seconds.size());
    return q;
}

void print_lateness(const char* what, const quantiles& q) {
    std::printf("%s us: p50 %.1f p90 %.1f p99 %.1f max %.1f mean %.2f", what, q.p50, q.p90, q.p99,
                q.max, q.mean);
}

// The positions every replayer's stream goes through; each differs from the one before.
std::int64_t stream_x(long i) {
    return 100 + i % 1000;
}
std::int64_t stream_y(long i) {
    return 100 + (i / 1000) % 2;
}

// Replays DIR/macro.json once at speed 1 through the real worker; prints CPU and the worker's
// own view of each gap (the moments it read the clock to start an injection).
int replay_through_worker(const std::filesystem::path& file, double gap) {
    auto mouse = keyloom::make_mouse_controller();
    auto keyboard = keyloom::make_keyboard_controller();
    static keyloom::replays running;
    std::vector<double> clock_reads;
    clock_reads.reserve(1 << 16);
    const keyloom::playback_context context{
        *mouse,
        *keyboard,
        running,
        [](keyloom::error) { std::fprintf(stderr, "macro file unreadable\n"); },
        [&clock_reads] {
            const double t = keyloom::monotonic_now();
            if (clock_reads.size() < clock_reads.capacity())
                clock_reads.push_back(t);
            return t;
        },
        [](double deadline, std::uint32_t seen) {
            return keyloom::sleep_until(deadline, running.stop_playback, seen);
        },
        file};

    const double wall_start = keyloom::monotonic_now();
    const double cpu_start = cpu_seconds();
    const double queued_start = run_queue_wait();
    keyloom::playback(context, "1", "1", keyloom::current_stop(running));
    const double cpu = cpu_seconds() - cpu_start;
    const double wall = keyloom::monotonic_now() - wall_start;
    const double queued = run_queue_wait() - queued_start;
    keyboard->restore();

    // The first read is the start of the replay, each later one the start of an injection.
    // Its gap to the previous one, against the recorded gap; and the worker's own bursts,
    // gaps under a quarter of the recorded one on its clock (the witness counts the same at
    // arrival), with the shortest gap.
    std::vector<double> late;
    std::size_t bursts = 0;
    double shortest = gap;
    for (std::size_t i = 2; i < clock_reads.size(); ++i) {
        const double between = clock_reads[i] - clock_reads[i - 1];
        late.push_back(between - gap);
        bursts += between < gap / 4;
        shortest = std::min(shortest, between);
    }
    print_lateness("worker's gap lateness", summarise(late));
    print_tail(late, queued);
    std::printf("; injections %zu; own bursts %zu, shortest gap %.1f us; cpu %.2f%% of one core "
                "over %.3f s\n",
                clock_reads.empty() ? 0 : clock_reads.size() - 1, bursts, shortest * 1e6,
                100.0 * cpu / wall, wall);
    return 0;
}

int replay_moves(long count, double gap, const std::filesystem::path& dir) {
    std::vector<keyloom::event_record> events;
    for (long i = 0; i < count; ++i) {
        keyloom::event_record e;
        e.type = keyloom::event_type::move;
        e.time = static_cast<double>(i) * gap;
        e.x = stream_x(i);
        e.y = stream_y(i);
        events.push_back(e);
    }
    const auto file = dir / "macro.json";
    keyloom::write_macro_file(file, events);
    return replay_through_worker(file, gap);
}

// A press and a release of each character, one record every gap; a space is the named key.
int replay_keys(double gap, const std::filesystem::path& dir, const std::string& text) {
    std::vector<keyloom::event_record> events;
    for (const char c : text) {
        const keyloom::key k = c == ' ' ? keyloom::key::named(keyloom::named_key::space)
                                        : keyloom::key::character(static_cast<char32_t>(c));
        for (const auto type : {keyloom::event_type::key_press, keyloom::event_type::key_release}) {
            keyloom::event_record e;
            e.type = type;
            e.k = k;
            e.time = static_cast<double>(events.size()) * gap;
            events.push_back(e);
        }
    }
    const auto file = dir / "macro.json";
    keyloom::write_macro_file(file, events);
    return replay_through_worker(file, gap);
}

int floor_sender(long count, double gap) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    std::atomic<std::uint32_t> stops{0};
    std::vector<double> late;
    late.reserve(static_cast<std::size_t>(count));
    const double t0 = keyloom::monotonic_now() + 0.01;
    const double cpu_start = cpu_seconds();
    const double queued_start = run_queue_wait();
    for (long i = 0; i < count; ++i) {
        const double deadline = t0 + static_cast<double>(i) * gap;
        keyloom::sleep_until(deadline, stops, 0);
        late.push_back(keyloom::monotonic_now() - deadline);
        XTestFakeMotionEvent(d, 0, static_cast<int>(stream_x(i)), static_cast<int>(stream_y(i)),
                             CurrentTime);
        XFlush(d);
    }
    const double cpu = cpu_seconds() - cpu_start;
    const double wall = keyloom::monotonic_now() - t0;
    const double queued = run_queue_wait() - queued_start;
    XCloseDisplay(d);
    print_lateness("wake-up lateness against the absolute deadline", summarise(late));
    print_tail(late, queued);
    std::printf("; cpu %.2f%% of one core over %.3f s\n", 100.0 * cpu / wall, wall);
    return 0;
}

int key_cost(long count) {
    auto keyboard = keyloom::make_keyboard_controller();
    const keyloom::key a = keyloom::key::character(U'a');
    // The thread's own CPU time too: the wall time of a press also holds the time the thread
    // waits for a core, e.g. while the X server it has just woken runs.
    const auto cpu_now = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    std::vector<double> press, release, press_cpu;
    for (long i = 0; i < count; ++i) {
        const double c0 = cpu_now();
        const double t0 = keyloom::monotonic_now();
        keyboard->press(a);
        const double t1 = keyloom::monotonic_now();
        const double c1 = cpu_now();
        keyboard->release(a);
        const double t2 = keyloom::monotonic_now();
        press.push_back(t1 - t0);
        release.push_back(t2 - t1);
        press_cpu.push_back(c1 - c0);
        // Typed at 100 keys a second, like a fast typist, not as one burst.
        keyloom::sleep_until(t2 + 0.01);
    }
    keyboard->restore();
    const auto p = summarise(press), r = summarise(release), c = summarise(press_cpu);
    std::printf("key 'a' x %ld: press p50 %.1f p90 %.1f us (thread CPU p50 %.1f p90 %.1f us); "
                "release p50 %.1f p90 %.1f us\n",
                count, p.p50, p.p90, c.p50, c.p90, r.p50, r.p90);
    return 0;
}

// A copy of the stoppable sleep of platform/linux/clock.cpp with the spin margin as a parameter.
void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

void sleep_with_margin(double deadline, double margin, const std::atomic<std::uint32_t>& word) {
    const double wake = deadline - margin;
    if (wake > keyloom::monotonic_now()) {
        const double whole = std::floor(wake);
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(whole);
        ts.tv_nsec = static_cast<long>((wake - whole) * 1e9);
        while (keyloom::monotonic_now() < wake)
            syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word),
                    FUTEX_WAIT_BITSET_PRIVATE, 0, &ts, nullptr, FUTEX_BITSET_MATCH_ANY);
    }
    while (keyloom::monotonic_now() < deadline)
        cpu_relax();
}

int margins(long count, double gap, int argc, char** argv) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    auto mouse = keyloom::make_mouse_controller();
    std::atomic<std::uint32_t> word{0};
    for (int a = 0; a < argc; ++a) {
        const double margin = std::atof(argv[a]) * 1e-6;
        std::vector<double> late;
        late.reserve(static_cast<std::size_t>(count));
        const double wall_start = keyloom::monotonic_now();
        const double cpu_start = cpu_seconds();
        const double queued_start = run_queue_wait();
        double previous_start = wall_start;
        for (long i = 0; i < count; ++i) {
            const double deadline = previous_start + gap;
            sleep_with_margin(deadline, margin, word);
            previous_start = keyloom::monotonic_now();
            late.push_back(previous_start - deadline);
            mouse->set_position(stream_x(i), stream_y(i));
        }
        const double cpu = cpu_seconds() - cpu_start;
        const double wall = keyloom::monotonic_now() - wall_start;
        const double queued = run_queue_wait() - queued_start;
        std::printf("margin %s us: ", argv[a]);
        print_lateness("lateness", summarise(late));
        print_tail(late, queued);
        std::printf("; cpu %.2f%%\n", 100.0 * cpu / wall);
        std::fflush(stdout);
    }
    return 0;
}

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s keyloom COUNT GAP_MS DIR | keys GAP_MS DIR TEXT | floor COUNT GAP_MS"
                 " | keycost COUNT | margins COUNT GAP_MS US...\n",
                 self);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage(argv[0]);
    const std::string mode = argv[1];
    if (mode == "keyloom" && argc == 5)
        return replay_moves(std::atol(argv[2]), std::atof(argv[3]) / 1000.0, argv[4]);
    if (mode == "keys" && argc == 5)
        return replay_keys(std::atof(argv[2]) / 1000.0, argv[3], argv[4]);
    if (mode == "floor" && argc == 4)
        return floor_sender(std::atol(argv[2]), std::atof(argv[3]) / 1000.0);
    if (mode == "keycost" && argc == 3)
        return key_cost(std::atol(argv[2]));
    if (mode == "margins" && argc >= 5)
        return margins(std::atol(argv[2]), std::atof(argv[3]) / 1000.0, argc - 4, argv + 4);
    return usage(argv[0]);
}
