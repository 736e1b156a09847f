#include "macro/macro_writer.hpp"

#include "macro/json_text.hpp"
#include "macro/key_text.hpp"

#include <cerrno>
#include <string>
#include <system_error>
#include <variant>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <random>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#endif

namespace keyloom {

namespace {

#ifdef _WIN32
constexpr std::string_view platform_line_break = "\r\n";
#else
constexpr std::string_view platform_line_break = "\n";
#endif

// A typical record takes 70 to 110 bytes; reserving for the middle of that range saves most
// of the regrowth of a long recording without holding much more than the text needs.
constexpr std::size_t bytes_per_record_estimate = 96;

std::string_view type_name(event_type type) {
    switch (type) {
    case event_type::move:
        return "move";
    case event_type::click:
        return "click";
    case event_type::scroll:
        return "scroll";
    case event_type::key_press:
        return "key_press";
    case event_type::key_release:
        return "key_release";
    }
    return "move";
}

void append_number(std::string& out, const number& n) {
    if (const auto* i = std::get_if<std::int64_t>(&n))
        append_integer(out, *i);
    else
        append_double(out, std::get<double>(n));
}

struct record_writer {
    std::string& out;
    std::string_view line_break;

    // Starts a member on its own line; every member but the first ends the line before it
    // with a comma.
    void member(std::string_view quoted_name_and_colon) {
        out += ',';
        out += line_break;
        out += "    ";
        out += quoted_name_and_colon;
    }

    void write(const event_record& r) {
        out += "  {";
        out += line_break;
        out += "    \"type\": ";
        append_json_string(out, type_name(r.type));
        member("\"time\": ");
        append_double(out, r.time);
        switch (r.type) {
        case event_type::move:
        case event_type::click:
            member("\"x\": ");
            append_number(out, r.x);
            member("\"y\": ");
            append_number(out, r.y);
            if (r.type == event_type::click) {
                member("\"button\": ");
                append_json_string(out, button_text(r.button));
                member("\"pressed\": ");
                out += r.pressed ? "true" : "false";
            }
            break;
        case event_type::scroll:
            member("\"dx\": ");
            append_number(out, r.dx);
            member("\"dy\": ");
            append_number(out, r.dy);
            break;
        case event_type::key_press:
        case event_type::key_release:
            member("\"key\": ");
            append_json_string(out, key_text(r.k));
            break;
        }
        out += line_break;
        out += "  }";
    }
};

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

#ifdef _WIN32

int close_file(int fd) {
    return ::_close(fd);
}

int open_temporary(const std::filesystem::path& pattern_dir, const std::string& stem,
                   std::filesystem::path& chosen) {
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        chosen = pattern_dir / (stem + std::to_string(pick() % 1000000000u));
        const int fd = ::_wopen(chosen.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int write_some(int fd, const char* data, std::size_t size) {
    constexpr std::size_t chunk = 1u << 30;
    return ::_write(fd, data, static_cast<unsigned>(size < chunk ? size : chunk));
}

int flush_to_disk(int fd) {
    return ::_commit(fd);
}

#else

int close_file(int fd) {
    return ::close(fd);
}

int open_temporary(const std::filesystem::path& pattern_dir, const std::string& stem,
                   std::filesystem::path& chosen) {
    std::string pattern = (pattern_dir / (stem + "XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0)
        chosen = pattern;
    return fd;
}

ssize_t write_some(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}

int flush_to_disk(int fd) {
    return ::fsync(fd);
}

// The mode a plain open-for-writing would leave: the old file's when there is one, otherwise
// 0666 less the umask. mkstemp makes its file 0600, which would lock out other readers.
mode_t mode_for(const std::filesystem::path& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        return old.st_mode & 07777;
    // Reading the umask with umask() would briefly change it for every thread; Linux shows it
    // in /proc instead.
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Umask:")) {
            mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            break;
        }
    return 0666 & ~mask;
}

void sync_folder(const std::filesystem::path& folder) {
    // Makes the rename itself durable. The new file is already in place, so a failure here is
    // not a failed save.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

#endif

// Owns the temporary file until it has been renamed into place.
struct temporary_file {
    std::filesystem::path path;
    int fd = -1;
    bool renamed = false;

    temporary_file() = default;
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    ~temporary_file() {
        if (fd >= 0)
            close_file(fd);
        if (!renamed && !path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
};

} // namespace

std::string format_macro(const std::vector<event_record>& events, std::string_view line_break) {
    if (events.empty())
        return "[]";
    std::string out;
    out.reserve(events.size() * (bytes_per_record_estimate + 6 * line_break.size()) + 8);
    out += '[';
    out += line_break;
    record_writer writer{out, line_break};
    bool first = true;
    for (const event_record& r : events) {
        if (!first) {
            out += ',';
            out += line_break;
        }
        first = false;
        writer.write(r);
    }
    out += line_break;
    out += ']';
    return out;
}

void write_macro_file(const std::filesystem::path& path, const std::vector<event_record>& events) {
    const std::string text = format_macro(events, platform_line_break);
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string stem = "." + path.filename().string() + ".";

    temporary_file temp;
    temp.fd = open_temporary(folder, stem, temp.path);
    if (temp.fd < 0)
        fail(errno, "cannot create a temporary file in " + folder.string());

#ifndef _WIN32
    if (::fchmod(temp.fd, mode_for(path)) != 0)
        fail(errno, "cannot set the mode of " + temp.path.string());
#endif

    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const auto written = write_some(temp.fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "cannot write " + temp.path.string());
        }
        if (written == 0)
            fail(EIO, "cannot write " + temp.path.string());
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (flush_to_disk(temp.fd) != 0)
        fail(errno, "cannot flush " + temp.path.string());
    const int fd = temp.fd;
    temp.fd = -1; // closed once, whatever close reports
    if (close_file(fd) != 0)
        fail(errno, "cannot close " + temp.path.string());

#ifdef _WIN32
    std::filesystem::rename(temp.path, path); // replaces an existing file
#else
    if (::rename(temp.path.c_str(), path.c_str()) != 0)
        fail(errno, "cannot replace " + path.string());
#endif
    temp.renamed = true;
#ifndef _WIN32
    sync_folder(folder);
#endif
}

} // namespace keyloom
