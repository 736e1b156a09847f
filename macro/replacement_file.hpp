// SPDX-License-Identifier: MIT
#pragma once

#include "macro/os_file.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace keyloom {

// The new content of a file, written to a temporary file next to it and put in its place only
// once complete, so that a failed or interrupted save leaves the old file whole.
//
// The temporary file is named "." + the file's name + "." + six letters or digits, and is
// locked while it is written: a running save elsewhere holds it (an advisory lock on POSIX; on
// Windows a handle that doesn't share deletion). A committed save removes every temporary file
// of the same name pattern that nobody holds, which is what a killed save leaves behind.
//
// Every failure throws std::system_error; the temporary file is removed then, and the old file
// is untouched.
class replacement_file {
public:
    explicit replacement_file(const std::filesystem::path& target);
    ~replacement_file();
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;

    void write(std::string_view data);
    // Makes the content durable and puts it in place of the target.
    void commit();

    const std::filesystem::path& temporary_path() const { return temp_; }

private:
    std::filesystem::path target_;
    std::filesystem::path folder_;
    std::filesystem::path temp_;
    os_file file_; // held until the commit has put it in place
};

// Whether `name` is one of the temporary files that a replacement of `target_name` makes.
bool is_replacement_temporary(std::string_view name, std::string_view target_name);

// The permission bits a replacement gets: the old file's read and write bits, with the owner
// always able to read and write it; no execute, setuid, setgid or sticky bits. With no old file,
// what a plain create would give: 0666 less the umask.
unsigned replacement_mode(std::optional<unsigned> old_mode, unsigned umask);

} // namespace keyloom
