// SPDX-License-Identifier: MIT
#include "tests/support/temp_folder.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>

namespace keyloom::testing {

temp_folder::temp_folder() {
    // The time and a count make the name unique among the processes and tests of one run;
    // create_directory refusing an existing name makes sure of it.
    static std::atomic<unsigned> count{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
        path_ = std::filesystem::temp_directory_path() /
                ("keyloom-test-" + std::to_string(stamp) + "-" + std::to_string(count++));
        if (std::filesystem::create_directory(path_))
            return;
    }
}

temp_folder::~temp_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace keyloom::testing
