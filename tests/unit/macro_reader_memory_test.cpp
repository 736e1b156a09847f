// SPDX-License-Identifier: MIT
#include "macro/macro_reader.hpp"

#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KEYLOOM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KEYLOOM_SANITIZED 1
#endif
#endif

namespace keyloom {
namespace {

#ifndef _WIN32 // peak resident size as getrusage tells it

long peak_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What a child process that read the file reports.
struct read_report {
    long growth_kib = -1; // of its peak resident size while reading
    bool as_expected = false;
};

// A single key record whose text is 100 MB: reading it may cost no more than twice the file,
// as every other file does, however its texts fall. Measured in a process of its own, whose
// peak resident size only this read raises.
TEST(macro_reader_memory, a_huge_key_text_costs_at_most_twice_the_file) {
#ifdef KEYLOOM_SANITIZED
    GTEST_SKIP() << "a sanitizer's allocator has memory costs of its own";
#endif
    const testing::temp_folder dir;
    const std::filesystem::path path = dir / "macro.json";
    {
        std::ofstream out(path, std::ios::binary);
        out << R"([{"type": "key_press", "time": 0, "key": ")";
        const std::string block(std::size_t{1} << 20, 'a');
        for (int i = 0; i < 100; ++i)
            out << block;
        out << R"("}, {"type": "key_release", "time": 1, "key": "'a'"}])";
        ASSERT_TRUE(out.flush());
    }
    const auto file_size = std::filesystem::file_size(path);

    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_ends[0]);
        read_report report;
        const long before = peak_kib();
        try {
            const macro_data data = read_macro(path);
            // The long key can't be typed and is skipped; the record after it plays.
            report.as_expected = data.records.size() == 2 &&
                                 !data.keys.at(data.records[0].text).k &&
                                 data.keys.at(data.records[1].text).k == key::character(U'a');
        } catch (...) {
        }
        report.growth_kib = peak_kib() - before;
        const bool sent = ::write(pipe_ends[1], &report, sizeof report) == sizeof report;
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    read_report report;
    const bool received = ::read(pipe_ends[0], &report, sizeof report) == sizeof report;
    ::close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(received && WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_TRUE(report.as_expected);
    const double growth = static_cast<double>(report.growth_kib) * 1024.0;
    EXPECT_LE(growth, 2.0 * static_cast<double>(file_size))
        << "peak grew by " << growth / 1e6 << " MB reading a file of " << file_size / 1e6 << " MB";
}

#endif

} // namespace
} // namespace keyloom
