// SPDX-License-Identifier: MIT
// Reading a long recording for playback, and what the worker costs while it replays.
//
//   reader_bench generate PATH [N]   write a macro file of N records (default 1,000,000)
//   reader_bench read PATH [TIMES]   read and walk it TIMES times (default 1); prints seconds,
//                                    MB/s and peak memory for each
//   reader_bench replay [SECONDS]    replay moves 1 ms apart for SECONDS (default 5) with real
//                                    sleeps and a synthesizer that does nothing; prints the
//                                    worker's CPU time as a share of one core
//
// Each mode runs in a process of its own, so the peak memory that `read` reports is that of
// reading alone. bench/reader_vs_python.sh runs them next to Python's json.load.

#include "macro/macro_reader.hpp"
#include "macro/macro_writer.hpp"
#include "playback/playback.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace keyloom;
namespace fs = std::filesystem;

// Mostly pointer moves, then keys, clicks and wheel turns, as in a real session.
std::vector<event_record> make_records(std::size_t n, double gap) {
    std::mt19937_64 random(2024);
    const key keys[] = {key::character(U'a'), key::character(U'\u00F6'), key::character(U'\uD55C'),
                        key::named(named_key::shift_l), key::named(named_key::enter)};
    std::vector<event_record> records(n);
    for (std::size_t i = 0; i < n; ++i) {
        event_record& r = records[i];
        r.time = static_cast<double>(i + 1) * gap;
        const auto pick = random() % 100;
        r.type = pick < 70   ? event_type::move
                 : pick < 80 ? event_type::click
                 : pick < 85 ? event_type::scroll
                 : pick < 93 ? event_type::key_press
                             : event_type::key_release;
        r.x = std::int64_t(random() % 3840);
        r.y = std::int64_t(random() % 2160);
        r.dx = std::int64_t{0};
        r.dy = std::int64_t{random() % 2 ? 1 : -1};
        r.pressed = random() % 2;
        r.button = {random() % 4 ? button_kind::left : button_kind::right, 0};
        r.k = keys[random() % std::size(keys)];
    }
    return records;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double thread_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long resident_kib() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Reads the file `times` times in this one process and walks the records as the worker does.
// The first read pays for fresh memory pages, the later ones reuse what the allocator kept.
// Growth is the peak resident size over what the process held before the first read.
int read(const fs::path& path, int times) {
    const auto size = static_cast<double>(fs::file_size(path));
    const long before_kib = resident_kib();
    for (int run = 1; run <= times; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const macro_data data = read_macro(path);
        std::size_t records = 0;
        double last = 0;
        for (const macro_record& r : data.records) {
            last = r.time;
            records += r.kind != record_kind::unplayable;
        }
        const double elapsed = seconds_since(start);
        const double growth = static_cast<double>(peak_kib() - before_kib) * 1024.0;
        std::printf("{\"run\": %d, \"records\": %zu, \"last_time\": %g, \"seconds\": %.4f, "
                    "\"mb_per_s\": %.1f, \"peak_mib\": %.1f, \"growth_mib\": %.1f, "
                    "\"growth_per_file_size\": %.2f, \"file_mib\": %.1f}\n",
                    run, records, last, elapsed, size / 1e6 / elapsed,
                    static_cast<double>(peak_kib()) / 1024.0, growth / 1048576.0, growth / size,
                    size / 1048576.0);
    }
    return 0;
}

struct null_mouse final : mouse_controller {
    void set_position(number, number) override {}
    void press(mouse_button) override {}
    void release(mouse_button) override {}
    void scroll(number, number) override {}
};
struct null_keyboard final : keyboard_controller {
    void press(const key&) override {}
    void release(const key&) override {}
};

int replay(double seconds) {
    const fs::path path = fs::temp_directory_path() / "keyloom-replay-bench.json";
    std::vector<event_record> moves(static_cast<std::size_t>(seconds * 1000));
    for (std::size_t i = 0; i < moves.size(); ++i) {
        moves[i].time = static_cast<double>(i + 1) * 0.001;
        moves[i].x = std::int64_t(i % 1000);
    }
    write_macro_file(path, moves);

    null_mouse mouse;
    null_keyboard keyboard;
    replays running;
    using clock = std::chrono::steady_clock;
    const playback_context context{
        mouse,
        keyboard,
        running,
        [](error) {},
        [] { return std::chrono::duration<double>(clock::now().time_since_epoch()).count(); },
        [](double deadline, std::uint32_t) {
            std::this_thread::sleep_until(
                clock::time_point(std::chrono::duration_cast<clock::duration>(
                    std::chrono::duration<double>(deadline))));
            return true;
        },
        path,
    };
    const double cpu_before = thread_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    playback(context, "1", "1", 0);
    const double wall = seconds_since(start);
    const double cpu = thread_cpu_seconds() - cpu_before;
    fs::remove(path);
    std::printf("{\"records\": %zu, \"recorded_s\": %.3f, \"wall_s\": %.3f, \"cpu_s\": %.4f, "
                "\"cpu_percent_of_one_core\": %.2f}\n",
                moves.size(), seconds, wall, cpu, 100.0 * cpu / wall);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "generate" && argc > 2) {
            const std::size_t n = argc > 3 ? std::stoul(argv[3]) : 1'000'000;
            write_macro_file(argv[2], make_records(n, 0.001));
            return 0;
        }
        if (mode == "read" && argc > 2)
            return read(argv[2], argc > 3 ? std::stoi(argv[3]) : 1);
        if (mode == "replay")
            return replay(argc > 2 ? std::stod(argv[2]) : 5.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reader_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: reader_bench generate PATH [N] | read PATH | replay [SECONDS]\n");
    return 2;
}
