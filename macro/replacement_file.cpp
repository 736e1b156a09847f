// SPDX-License-Identifier: MIT
#include "macro/replacement_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <cstring>
#include <vector>
#else
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace keyloom {

namespace {

constexpr std::string_view name_letters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t random_letters = 6;

std::string temporary_prefix(const std::filesystem::path& target) {
    std::string prefix = ".";
    prefix += target.filename().string();
    prefix += '.';
    return prefix;
}

[[noreturn]] void fail(std::error_code error, std::string_view what,
                       const std::filesystem::path& where) {
    std::string message(what);
    message += ' ';
    message += where.string();
    throw std::system_error(error, message);
}

#ifdef _WIN32

[[noreturn]] void fail_last(std::string_view what, const std::filesystem::path& where) {
    fail(std::error_code(static_cast<int>(GetLastError()), std::system_category()), what, where);
}

// Deletion fails with a sharing violation while a save still writes the file: its handle
// doesn't share deletion.
void remove_if_abandoned(const std::filesystem::path& p) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return;
    DeleteFileW(p.c_str());
}

#else

[[noreturn]] void fail_errno(int error, std::string_view what, const std::filesystem::path& where) {
    fail(std::error_code(error, std::generic_category()), what, where);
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

// The file being replaced, whose mode and owner the new one takes over; none for a first save.
std::optional<struct stat> old_file(const std::filesystem::path& target) {
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        return old;
    return std::nullopt;
}

mode_t mode_for(const std::optional<struct stat>& old) {
    if (old)
        return replacement_mode(old->st_mode & 07777, current_umask());
    return replacement_mode(std::nullopt, current_umask());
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

// A save that is still running holds its file's lock, so only a file whose lock can be taken
// is removed; the lock is held until the file is gone, which tells a save that had just
// created it to make another.
void remove_if_abandoned(const std::filesystem::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(p.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev)
        ::unlink(p.c_str());
    ::close(fd);
}

void sync_folder(const std::filesystem::path& folder) {
    // Makes the rename itself durable. The new file is already in place, so a failure here is
    // not a failed save.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

#endif

void remove_abandoned_temporaries(const std::filesystem::path& folder,
                                  const std::filesystem::path& target) {
    const std::string target_name = target.filename().string();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        if (is_replacement_temporary(it->path().filename().string(), target_name))
            remove_if_abandoned(it->path());
}

} // namespace

bool is_replacement_temporary(std::string_view name, std::string_view target_name) {
    if (name.size() != target_name.size() + 2 + random_letters || name[0] != '.' ||
        name.substr(1, target_name.size()) != target_name || name[target_name.size() + 1] != '.')
        return false;
    return name.substr(target_name.size() + 2).find_first_not_of(name_letters) ==
           std::string_view::npos;
}

unsigned replacement_mode(std::optional<unsigned> old_mode, unsigned umask) {
    if (old_mode)
        return (*old_mode & 0666u) | 0600u;
    return 0666u & ~umask;
}

#ifdef _WIN32

replacement_file::replacement_file(const std::filesystem::path& target)
    : target_(std::filesystem::absolute(target)), folder_(target_.parent_path()) {
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<std::size_t> letter(0, name_letters.size() - 1);
    const std::string prefix = temporary_prefix(target_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (std::size_t i = 0; i < random_letters; ++i)
            name += name_letters[letter(pick)];
        temp_ = folder_ / name;
        // Sharing reading only: nobody can delete or rename the file while this save runs.
        const HANDLE h = CreateFileW(temp_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = h;
            return;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            fail_last("cannot create a temporary file in", folder_);
    }
    fail(std::make_error_code(std::errc::file_exists), "cannot create a temporary file in",
         folder_);
}

replacement_file::~replacement_file() {
    if (!handle_)
        return;
    if (!committed_) {
        FILE_DISPOSITION_INFO gone{TRUE};
        if (!SetFileInformationByHandle(handle_, FileDispositionInfo, &gone, sizeof gone)) {
            CloseHandle(handle_);
            DeleteFileW(temp_.c_str());
            return;
        }
    }
    CloseHandle(handle_);
}

void replacement_file::write(std::string_view data) {
    while (!data.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle_, data.data(), piece, &written, nullptr))
            fail_last("cannot write", temp_);
        if (written == 0)
            fail(std::make_error_code(std::errc::io_error), "cannot write", temp_);
        data.remove_prefix(written);
    }
}

void replacement_file::commit() {
    if (!FlushFileBuffers(handle_))
        fail_last("cannot flush", temp_);
    // Renamed through the handle that holds it: closing it first would let another save's
    // clean-up take it away between the close and the rename.
    const std::wstring name = target_.wstring();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    if (!SetFileInformationByHandle(handle_, FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())))
        fail_last("cannot replace", target_);
    committed_ = true;
    CloseHandle(handle_);
    handle_ = nullptr;
    remove_abandoned_temporaries(folder_, target_);
}

#else

replacement_file::replacement_file(const std::filesystem::path& target)
    : target_(target),
      folder_(target.has_parent_path() ? target.parent_path() : std::filesystem::path(".")) {
    const std::string prefix = temporary_prefix(target_);
    for (int attempt = 0; fd_ < 0; ++attempt) {
        std::string pattern = (folder_ / prefix).string() + std::string(random_letters, 'X');
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            fail_errno(errno, "cannot create a temporary file in", folder_);
        // Waits only while another save's clean-up holds the new file, and that one then
        // removes it. Where the file system has no locks, nobody removes anything.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            fd_ = fd;
            temp_ = pattern;
        } else {
            ::close(fd);
            if (attempt >= 100)
                fail_errno(EEXIST, "cannot create a temporary file in", folder_);
        }
    }
    const auto old = old_file(target_);
    if (old)
        keep_owner(fd_, *old); // before the mode: a change of owner may clear mode bits
    // mkstemp makes its file 0600, which would lock out other readers.
    if (::fchmod(fd_, mode_for(old)) != 0) {
        const int error = errno;
        ::unlink(temp_.c_str());
        ::close(fd_);
        fail_errno(error, "cannot set the mode of", temp_);
    }
}

replacement_file::~replacement_file() {
    if (fd_ < 0)
        return;
    // Removed while still locked, so no clean-up elsewhere mistakes it for abandoned first.
    if (!committed_)
        ::unlink(temp_.c_str());
    ::close(fd_);
}

void replacement_file::write(std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd_, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail_errno(errno, "cannot write", temp_);
        }
        if (written == 0)
            fail_errno(EIO, "cannot write", temp_);
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

void replacement_file::commit() {
    if (::fsync(fd_) != 0)
        fail_errno(errno, "cannot flush", temp_);
    // Renamed while still locked: between a close and the rename another save's clean-up could
    // take the file away.
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        fail_errno(errno, "cannot replace", target_);
    committed_ = true;
    // The content is already flushed, so what close reports changes nothing.
    ::close(fd_);
    fd_ = -1;
    sync_folder(folder_);
    remove_abandoned_temporaries(folder_, target_);
}

#endif

} // namespace keyloom
