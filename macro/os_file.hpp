// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

// The operating system's file calls that reading and saving the macro file need, with one
// implementation per system (posix/os_file.cpp, win32/os_file.cpp). None of them throws: a
// failure comes back as the system's own error code, and the callers word the message.
namespace keyloom {

// An open file: a descriptor on POSIX, a HANDLE on Windows. -1 is no file on both, as it is
// INVALID_HANDLE_VALUE on Windows.
struct os_file {
    std::intptr_t native = -1;
};

inline bool is_open(os_file file) {
    return file.native != -1;
}

// The line break of the system's text files.
std::string_view text_line_break();

// --- reading ------------------------------------------------------------------------------

enum class file_kind { regular, not_regular, not_on_disk };

// A file opened for reading, or why it was not: `error` where the system refused, `kind` where
// the path names something else than a regular file on disk.
struct opened_for_reading {
    os_file file;
    std::uint64_t size = 0; // when it was opened
    std::error_code error;
    file_kind kind = file_kind::regular;
};

// Never blocks, whatever the path names, and opens nothing but a regular file on disk.
opened_for_reading open_for_reading(const std::filesystem::path& path);

// Up to `count` bytes from `offset` on, into `buffer`; `got` 0 at the end of the file. Any
// number of threads may read one file at once.
std::error_code read_at(os_file file, std::uint64_t offset, char* buffer, std::size_t count,
                        std::size_t& got);

void close_file(os_file file);

// --- replacing ----------------------------------------------------------------------------

// Creates `path` as a new file, open for writing and held so that no other save's clean-up
// takes it away while it is written. No file and no error: the name is taken, try another.
os_file create_held(const std::filesystem::path& path, std::error_code& error);

// Gives a new file what it takes over from the file it is to replace, `target`: its owner, and
// the mode of replacement_mode(). Nothing where the system has neither.
std::error_code take_on_old_file(os_file file, const std::filesystem::path& target);

// Writes the start of `data`; `written` says how much.
std::error_code write_some(os_file file, std::string_view data, std::size_t& written);

// Makes what was written durable.
std::error_code flush_to_disk(os_file file);

// Puts the held file `file`, named `from`, in the place of `to`, still held.
std::error_code rename_over(os_file file, const std::filesystem::path& from,
                            const std::filesystem::path& to);

// Makes a rename in `folder` durable where the system needs that; a failure changes nothing.
void sync_folder(const std::filesystem::path& folder);

// Removes the unfinished held file `file`, named `path`, and closes it.
void remove_held(os_file file, const std::filesystem::path& path);

// Removes the file at `path` unless a save holds it: one a killed save left behind.
void remove_if_abandoned(const std::filesystem::path& path);

} // namespace keyloom
