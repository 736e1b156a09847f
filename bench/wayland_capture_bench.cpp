// SPDX-License-Identifier: MIT
// The Wayland capture benchmark's reader (bench/wayland_capture_bench.sh), run as root inside
// the test guest: Keyloom's own Wayland listener, as the program starts it, records every move
// it hands on while the benchmark's mouse (wayland_mouse_writer) shakes the pointer.
//
//   wayland_capture_bench COUNT OUT_FILE
//   wayland_capture_bench --first-frame NODE
//
// Prints "ready" once the listener's thread is polling the devices, then ends after COUNT moves,
// or when none came for 3 s after the first (120 s before it). Writes one line per move to
// OUT_FILE, "<when> <handed on at>" (seconds, monotonic_now()'s clock), and prints the number of
// moves and the CPU time the listener's threads spent from "ready" to the last move.
//
// --first-frame times, in a fresh process as the listener meets a new mouse, what the
// listener's thread does with a device's first relative frame: make the pointer source, tell it
// the device, feed it two frames, ask where the pointer is.

#include "platform/clock.hpp"
#include "platform/wayland/pointer_position.hpp"
#include "platform/wayland/wayland_platform.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct move_record {
    double when = 0;
    double handed_on = 0;
};

std::set<std::string> own_threads() {
    std::set<std::string> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
        ids.insert(entry.path().filename().string());
    return ids;
}

// Nanoseconds the threads have run, from the scheduler's own account (finer than the ticks).
long long run_ns(const std::set<std::string>& threads) {
    long long total = 0;
    for (const std::string& id : threads) {
        std::ifstream in("/proc/self/task/" + id + "/schedstat");
        long long ns = 0;
        if (in >> ns)
            total += ns;
    }
    return total;
}

int time_first_frame(const char* node) {
    double t = keyloom::monotonic_now();
    const auto step = [&t](const char* what) {
        const double now = keyloom::monotonic_now();
        std::printf("%s %.2f ms\n", what, (now - t) * 1e3);
        t = now;
    };
    auto source = keyloom::wayland::make_pointer_source();
    step("make_pointer_source");
    source->relative_device(node);
    step("relative_device");
    source->relative_motion(keyloom::monotonic_now(), 1, 1);
    step("first relative_motion");
    source->relative_motion(keyloom::monotonic_now(), -1, -1);
    step("second relative_motion");
    const keyloom::wayland::desktop_point at = source->position();
    step("position");
    std::printf("at %.1f %.1f\n", at.x, at.y);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--first-frame") == 0)
        return time_first_frame(argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s COUNT OUT_FILE\n", argv[0]);
        return 2;
    }
    const auto count = static_cast<std::size_t>(std::atol(argv[1]));
    // Filled on the listener's thread only; `taken` publishes how far.
    std::vector<move_record> moves(count);
    std::atomic<std::size_t> taken{0};
    std::atomic<std::size_t> beyond{0}; // moves past COUNT

    keyloom::listener_callbacks callbacks;
    callbacks.on_move = [&](double when, keyloom::number, keyloom::number) {
        const std::size_t i = taken.load(std::memory_order_relaxed);
        if (i == count) {
            beyond.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        moves[i] = {when, keyloom::monotonic_now()};
        taken.store(i + 1, std::memory_order_release);
    };
    const std::set<std::string> before = own_threads();
    auto listener = keyloom::wayland::start_input_listener(std::move(callbacks));
    std::set<std::string> threads;
    for (const std::string& id : own_threads())
        if (before.count(id) == 0)
            threads.insert(id);
    // A flush comes back at once only from a thread that is polling the devices (it waits at
    // least 250 ms for one still learning the keymap or where the pointer is).
    for (int tries = 0; tries < 40; ++tries) {
        const double start = keyloom::monotonic_now();
        listener->flush();
        if (keyloom::monotonic_now() - start < 0.1)
            break;
    }
    // Threads the listener started on its own thread (a bus or compositor connection's).
    for (const std::string& id : own_threads())
        if (before.count(id) == 0)
            threads.insert(id);
    const long long ns_start = run_ns(threads);
    std::printf("ready\n");
    std::fflush(stdout);

    std::size_t seen = 0;
    double last_change = keyloom::monotonic_now();
    long long ns_end = ns_start;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::size_t now = taken.load(std::memory_order_acquire);
        const double t = keyloom::monotonic_now();
        if (now != seen) {
            seen = now;
            last_change = t;
            ns_end = run_ns(threads);
        }
        if (seen == count || t - last_change > (seen == 0 ? 120.0 : 3.0))
            break;
    }
    ns_end = seen == count ? run_ns(threads) : ns_end;
    listener.reset();

    std::FILE* out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    for (std::size_t i = 0; i < seen; ++i)
        std::fprintf(out, "%.6f %.6f\n", moves[i].when, moves[i].handed_on);
    std::fclose(out);
    std::printf("moves %zu beyond %zu threads %zu listener_cpu_ns %lld\n", seen, beyond.load(),
                threads.size(), ns_end - ns_start);
    return 0;
}
