// SPDX-License-Identifier: MIT
#include "macro/regular_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace keyloom {
namespace {

[[noreturn]] void fail(const char* what) {
    throw not_a_readable_file(what);
}

} // namespace

#ifdef _WIN32

regular_file::regular_file(const std::filesystem::path& path) {
    // Opening a named pipe connects to it at once or fails; it never waits for the server.
    // Sharing everything lets a save replace the file while it is read.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail("can't open");
    handle_ = h;
    LARGE_INTEGER size{};
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        fail("not a file on disk");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !::GetFileSizeEx(h, &size)) {
        ::CloseHandle(h);
        fail("not a regular file");
    }
    size_ = static_cast<std::uint64_t>(size.QuadPart);
}

regular_file::~regular_file() {
    ::CloseHandle(static_cast<HANDLE>(handle_));
}

std::size_t regular_file::read_at(std::uint64_t offset, char* buffer, std::size_t count) {
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (!::ReadFile(static_cast<HANDLE>(handle_), buffer, want, &got, &at) &&
        ::GetLastError() != ERROR_HANDLE_EOF) // an offset beyond the end
        throw not_a_readable_file("read failed");
    return got;
}

#else

regular_file::regular_file(const std::filesystem::path& path) {
    // A device is never opened at all: opening one can have effects of its own. A FIFO put in
    // place after this look is opened without waiting for a writer, and turned away below.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        fail(std::strerror(errno));
    if (!S_ISREG(before.st_mode))
        fail("not a regular file");
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        fail(std::strerror(errno));
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd_);
        fail("not a regular file");
    }
    size_ = static_cast<std::uint64_t>(opened.st_size);
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

regular_file::~regular_file() {
    ::close(fd_);
}

std::size_t regular_file::read_at(std::uint64_t offset, char* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw not_a_readable_file(std::string("read failed: ") + std::strerror(errno));
    }
}

#endif

} // namespace keyloom
