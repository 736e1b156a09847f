// SPDX-License-Identifier: MIT
// Saving a long recording: the text of the macro file, the file itself, and what the event
// list costs in memory while recording.
//
//   writer_bench                       run the benchmarks (Google Benchmark flags apply)
//   writer_bench --dump=PATH           save the benchmark's records to PATH and stop
//   writer_bench --folder=DIR          where the file benchmark writes (default: the temp folder)

#include "macro/macro_writer.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace keyloom;
namespace fs = std::filesystem;

// One million records, built once and shared by all three benchmarks and by --dump.
constexpr std::size_t record_count = 1'000'000;

// Starts as the temp folder; main replaces it from --folder= before any benchmark runs.
fs::path bench_folder = fs::temp_directory_path();

// A mix like a real session: mostly pointer moves, then keys, clicks and wheel turns. Keys
// include non-ASCII characters so that the escapes are part of the cost; a few values are
// fractional (fine wheels, scaled screens) and a few times are large or tiny.
std::vector<event_record> make_records(std::size_t n) {
    // A fixed seed, so every run and every --dump produce the same records.
    std::mt19937_64 random(12345);
    // Gives a value in [0, limit); below(21) - 10, for example, is a step from -10 to +10.
    const auto below = [&](std::uint64_t limit) { return random() % limit; };
    const key keys[] = {
        key::character(U'a'),
        key::character(U'e'),
        key::character(U'A'),
        key::character(U' '),
        key::character(U'"'),
        key::character(U'\\'),
        key::character(U'ö'),
        key::character(U'한'),
        key::character(U'😀'),
        key::named(named_key::shift_l),
        key::named(named_key::ctrl_l),
        key::named(named_key::enter),
        key::named(named_key::backspace),
        key::named(named_key::media_volume_up),
        key::code(65105),
    };
    std::vector<event_record> events;
    events.reserve(n);
    double time = 0.0;
    std::int64_t x = 640, y = 360;
    while (events.size() < n) {
        // The running clock advances by 0 to 19,999 microseconds per record.
        time += static_cast<double>(below(20000)) * 1e-6;
        event_record r;
        // Records at indexes 7, 100007, 200007, … take a tiny time of 10 to 90 microseconds, far
        // behind their neighbours. The running time is unaffected, so later records continue from
        // it.
        r.time = events.size() % 100000 == 7 ? 1e-05 * static_cast<double>(below(9) + 1) : time;
        // 0–59 is a move (60 %), 60–74 a click (15 %), 75–79 a scroll (5 %), and 80–99 a key (20
        // %).
        const auto kind = below(100);
        if (kind < 60) {
            // Adding 1920 keeps the sum non-negative before the modulo, so x wraps within 0..1919;
            // x = 3 with a step of -10 gives (3 - 10 + 1920) % 1920 = 1913.
            x = (x + static_cast<std::int64_t>(below(21)) - 10 + 1920) % 1920;
            y = (y + static_cast<std::int64_t>(below(21)) - 10 + 1080) % 1080;
            r.type = event_type::move;
            r.x = x;
            // Only kinds 0–2, 3 % of all records, get a fractional y.
            if (kind < 3)
                r.y = static_cast<double>(y) + 0.5;
            else
                r.y = y;
        } else if (kind < 75) {
            r.type = event_type::click;
            r.x = x;
            r.y = y;
            // below(4) is non-zero three times in four, so three clicks in four are left clicks.
            r.button = {below(4) ? button_kind::left : button_kind::right, 1};
            r.pressed = below(2) == 0;
        } else if (kind < 80) {
            r.type = event_type::scroll;
            r.dx = std::int64_t{0};
            // Only kind 79, one scroll in five, gets a fractional dy, in steps of 1/120 from 0 to
            // 999/120.
            if (kind == 79)
                r.dy = static_cast<double>(below(1000)) / 120.0;
            else
                r.dy = below(2) ? std::int64_t{1} : std::int64_t{-1};
        } else {
            r.type = below(2) ? event_type::key_press : event_type::key_release;
            r.k = keys[below(std::size(keys))];
        }
        events.push_back(r);
    }
    return events;
}

// Held in a function-local static, so the million records are generated on first use. Each
// benchmark calls this outside its timed loop.
const std::vector<event_record>& records() {
    static const std::vector<event_record> events = make_records(record_count);
    return events;
}

void BM_format_macro(benchmark::State& state) {
    const auto& events = records();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = format_macro(events, "\n");
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // Every iteration formats the same records, so the size from the last one stands for all of
    // them.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["records"] = static_cast<double>(events.size());
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_format_macro)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The whole save: text, temporary file, fsync, rename.
void BM_write_macro_file(benchmark::State& state) {
    const auto& events = records();
    const fs::path target = bench_folder / "writer_bench_macro.json";
    // Each iteration overwrites the same target file.
    for (auto _ : state)
        write_macro_file(target, events);
    // The size is read after the loop and before the file is removed.
    const auto bytes = fs::file_size(target);
    fs::remove(target);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["records"] = static_cast<double>(events.size());
}
BENCHMARK(BM_write_macro_file)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Memory of the event list as the recording appends to it one record at a time.
struct allocation_count {
    std::size_t live = 0;
    std::size_t peak = 0;
};

// Adds every allocation's bytes to a shared allocation_count and keeps its peak, then hands the
// real work to std::allocator. Copies and rebinds share the counter pointer, and two allocators
// compare equal when they share it.
template <class T> struct counting_allocator {
    using value_type = T;
    allocation_count* count;

    explicit counting_allocator(allocation_count* c) : count(c) {}
    template <class U>
    counting_allocator(const counting_allocator<U>& other) : count(other.count) {}

    T* allocate(std::size_t n) {
        count->live += n * sizeof(T);
        // While a vector regrows, its old and new buffers are both live, so the peak can exceed
        // the final size.
        if (count->live > count->peak)
            count->peak = count->live;
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        count->live -= n * sizeof(T);
        std::allocator<T>().deallocate(p, n);
    }
    template <class U> bool operator==(const counting_allocator<U>& o) const {
        return count == o.count;
    }
};

void BM_event_list_growth(benchmark::State& state) {
    const auto& source = records();
    allocation_count count;
    std::size_t final_bytes = 0;
    for (auto _ : state) {
        count = {};
        std::vector<event_record, counting_allocator<event_record>> events{
            counting_allocator<event_record>(&count)};
        for (const event_record& r : source)
            events.push_back(r);
        // Taken before the vector is destroyed at the end of the iteration. It counts the vector's
        // capacity, not its size.
        final_bytes = count.live;
        benchmark::DoNotOptimize(events.data());
    }
    const auto n = static_cast<double>(source.size());
    // Sets the in-memory bytes per record beside the bytes that record takes in the saved text.
    state.counters["sizeof_record"] = sizeof(event_record);
    state.counters["bytes_per_event"] = static_cast<double>(final_bytes) / n;
    state.counters["peak_bytes_per_event"] = static_cast<double>(count.peak) / n;
    state.counters["text_bytes_per_event"] =
        static_cast<double>(format_macro(source, "\n").size()) / n;
}
// Fixed at three iterations because each one appends a million records.
BENCHMARK(BM_event_list_growth)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Must run first: it takes out the flags it knows, so the loop below sees only the others.
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--dump=")) {
            // Saves the records to the given path and exits without running any benchmark;
            // --folder has no effect on this path.
            write_macro_file(fs::path(arg.substr(7)), records());
            return 0;
        }
        if (arg.starts_with("--folder=")) {
            bench_folder = fs::path(arg.substr(9));
            continue;
        }
        // Any argument left over after Google Benchmark's own flags ends the program with status
        // 2.
        std::fprintf(stderr, "writer_bench: unknown argument %s\n", argv[i]);
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
