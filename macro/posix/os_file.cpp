// SPDX-License-Identifier: MIT
#include "macro/os_file.hpp"

#include "macro/replacement_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyloom {

namespace {

// Makes a call that may wait again for as long as a signal interrupts it.
template <typename Call> auto retrying(Call&& call) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// What a call that returns -1 for a failure reports.
std::error_code error_of(long result) {
    return result == -1 ? last_error() : std::error_code();
}

int fd(os_file file) {
    return static_cast<int>(file.native);
}

unsigned current_umask() {
    // Reading the umask with umask() would briefly change it for every thread; Linux shows it
    // in /proc instead.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Umask:"))
            return static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

// A save run as root in another user's folder would otherwise leave a root-owned file there,
// which its owner may no longer be able to read. Where the process may give the file to the old
// owner and group it does, or else to the old group alone (a member of it may); where it may
// not, the new file stays the saver's, as a plain create makes it, and the save goes on.
void keep_owner(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0 || (now.st_uid == old.st_uid && now.st_gid == old.st_gid))
        return;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid) {
        const int group_kept = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)group_kept; // or else the saver's own group
    }
}

} // namespace

std::string_view text_line_break() {
    return "\n";
}

opened_for_reading open_for_reading(const std::filesystem::path& path) {
    opened_for_reading opened;
    // A device is never opened at all: opening one can have effects of its own. A FIFO put in
    // place after this look is opened without waiting for a writer, and turned away below.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        opened.error = last_error();
        return opened;
    }
    if (!S_ISREG(before.st_mode)) {
        opened.kind = file_kind::not_regular;
        return opened;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        opened.error = last_error();
        return opened;
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
        ::close(fd);
        opened.kind = file_kind::not_regular;
        return opened;
    }
    opened.file.native = fd;
    opened.size = static_cast<std::uint64_t>(now.st_size);
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return opened;
}

std::error_code read_at(os_file file, std::uint64_t offset, char* buffer, std::size_t count,
                        std::size_t& got) {
    const ssize_t n =
        retrying([&] { return ::pread(fd(file), buffer, count, static_cast<off_t>(offset)); });
    if (n >= 0)
        got = static_cast<std::size_t>(n);
    return error_of(n);
}

void close_file(os_file file) {
    ::close(fd(file));
}

os_file create_held(const std::filesystem::path& path, std::error_code& error) {
    // As mkstemp makes its file: the owner's alone until take_on_old_file() sets its mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno != EEXIST)
            error = last_error();
        return {};
    }
    // Waits only while another save's clean-up holds the new file, and that one then removes
    // it, so the name is tried no further. Where the file system has no locks, nobody removes
    // anything.
    retrying([&] { return ::flock(fd, LOCK_EX); });
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0)
        return os_file{fd};
    ::close(fd);
    return {};
}

std::error_code take_on_old_file(os_file file, const std::filesystem::path& target) {
    // The file being replaced; none for a first save.
    std::optional<unsigned> old_mode;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        keep_owner(fd(file), old); // before the mode: a change of owner may clear mode bits
        old_mode = old.st_mode & 07777;
    }
    return error_of(::fchmod(fd(file), replacement_mode(old_mode, current_umask())));
}

std::error_code write_some(os_file file, std::string_view data, std::size_t& written) {
    const ssize_t n = retrying([&] { return ::write(fd(file), data.data(), data.size()); });
    if (n >= 0)
        written = static_cast<std::size_t>(n);
    return error_of(n);
}

std::error_code flush_to_disk(os_file file) {
    return error_of(::fsync(fd(file)));
}

std::error_code rename_over(os_file, const std::filesystem::path& from,
                            const std::filesystem::path& to) {
    // By name, while the lock still holds the file.
    return error_of(::rename(from.c_str(), to.c_str()));
}

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void remove_held(os_file file, const std::filesystem::path& path) {
    // Removed while still locked, so no clean-up elsewhere mistakes it for abandoned first.
    ::unlink(path.c_str());
    ::close(fd(file));
}

// A save that is still running holds its file's lock, so only a file whose lock can be taken
// is removed; the lock is held until the file is gone, which tells a save that had just
// created it to make another.
void remove_if_abandoned(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev)
        ::unlink(path.c_str());
    ::close(fd);
}

} // namespace keyloom
