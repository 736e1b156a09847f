// SPDX-License-Identifier: MIT
#include "macro/os_file.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace keyloom {

namespace {

// One call reads or writes at most this much: the calls take a 32-bit count.
constexpr std::size_t largest_piece = std::size_t{1} << 30;

std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

std::error_code error_unless(BOOL done) {
    return done ? std::error_code() : last_error();
}

HANDLE handle(os_file file) {
    return reinterpret_cast<HANDLE>(file.native);
}

os_file file_of(HANDLE h) {
    return os_file{reinterpret_cast<std::intptr_t>(h)};
}

} // namespace

std::string_view text_line_break() {
    return "\r\n";
}

opened_for_reading open_for_reading(const std::filesystem::path& path) {
    opened_for_reading opened;
    // Opening a named pipe connects to it at once or fails; it never waits for the server.
    // Sharing everything lets a save replace the file while it is read.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        opened.error = last_error();
        return opened;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        opened.kind = file_kind::not_on_disk;
        return opened;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        opened.kind = file_kind::not_regular;
        return opened;
    }
    opened.file = file_of(h);
    opened.size = static_cast<std::uint64_t>(size.QuadPart);
    return opened;
}

std::error_code read_at(os_file file, std::uint64_t offset, char* buffer, std::size_t count,
                        std::size_t& got) {
    DWORD read = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (!ReadFile(handle(file), buffer, static_cast<DWORD>(std::min(count, largest_piece)), &read,
                  &at) &&
        GetLastError() != ERROR_HANDLE_EOF) // an offset beyond the end
        return last_error();
    got = read;
    return {};
}

void close_file(os_file file) {
    CloseHandle(handle(file));
}

os_file create_held(const std::filesystem::path& path, std::error_code& error) {
    // Sharing reading only: nobody can delete or rename the file while this save runs.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        return file_of(h);
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
        error = last_error();
    return {};
}

std::error_code take_on_old_file(os_file, const std::filesystem::path&) {
    // Owners and modes are POSIX's: here the new file has what the folder gives a plain create.
    return {};
}

std::error_code write_some(os_file file, std::string_view data, std::size_t& written) {
    DWORD wrote = 0;
    const BOOL done =
        WriteFile(handle(file), data.data(),
                  static_cast<DWORD>(std::min(data.size(), largest_piece)), &wrote, nullptr);
    written = wrote;
    return error_unless(done);
}

std::error_code flush_to_disk(os_file file) {
    return error_unless(FlushFileBuffers(handle(file)));
}

std::error_code rename_over(os_file file, const std::filesystem::path&,
                            const std::filesystem::path& to) {
    // Through the handle that holds it: closing it first would let another save's clean-up
    // take it away between the close and the rename. The name must be a full path.
    std::error_code error;
    const std::wstring name = std::filesystem::absolute(to, error).wstring();
    if (error)
        return error;
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return error_unless(SetFileInformationByHandle(handle(file), FileRenameInfo, info,
                                                   static_cast<DWORD>(buffer.size())));
}

void sync_folder(const std::filesystem::path&) {
    // The folder is not flushed here: on Windows the file's own flush is the save's durability.
}

void remove_held(os_file file, const std::filesystem::path& path) {
    FILE_DISPOSITION_INFO gone{TRUE};
    const bool marked =
        SetFileInformationByHandle(handle(file), FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(handle(file));
    if (!marked)
        DeleteFileW(path.c_str());
}

// Deletion fails with a sharing violation while a save still writes the file: its handle
// doesn't share deletion.
void remove_if_abandoned(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return;
    DeleteFileW(path.c_str());
}

} // namespace keyloom
