// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

namespace keyloom::testing {

// A new empty folder of the test's own under the system's temporary folder, removed with
// everything in it when the object goes.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

} // namespace keyloom::testing
