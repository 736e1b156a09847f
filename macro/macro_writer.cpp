#include "macro/macro_writer.hpp"

#include "macro/json_text.hpp"
#include "macro/key_text.hpp"

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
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

// The file is saved in pieces of about this size, so that a long recording needs no second
// copy of itself in memory as text and the pieces stay in the processor's cache.
constexpr std::size_t save_chunk = std::size_t{1} << 20;

void append_number(std::string& out, const number& n) {
    if (const auto* i = std::get_if<std::int64_t>(&n))
        append_integer(out, *i);
    else
        append_double(out, std::get<double>(n));
}

// The fixed text between the values, put together once for the line break in use, so that a
// record costs one append per member instead of one per token.
struct layout {
    explicit layout(std::string_view line_break) {
        const auto join = [](std::initializer_list<std::string_view> parts) {
            std::string text;
            for (std::string_view part : parts)
                text += part;
            return text;
        };
        record_separator = join({",", line_break});
        record_end = join({line_break, "  }"});
        const std::string_view type_names[] = {"move", "click", "scroll", "key_press",
                                               "key_release"};
        for (std::size_t i = 0; i < std::size(type_names); ++i)
            record_start[i] = join({"  {", line_break, "    \"type\": \"", type_names[i], "\",",
                                    line_break, "    \"time\": "});
        const auto member = [&](std::string_view name) {
            return join({",", line_break, "    \"", name, "\": "});
        };
        x = member("x");
        y = member("y");
        button = member("button");
        pressed = member("pressed");
        dx = member("dx");
        dy = member("dy");
        key = member("key");
    }

    std::string record_start[5]; // by event_type: "  {", "type", and the start of "time"
    std::string record_separator;
    std::string record_end;
    std::string x, y, button, pressed, dx, dy, key;
};

void append_record(std::string& out, const layout& l, const event_record& r) {
    out += l.record_start[static_cast<std::size_t>(r.type)];
    append_double(out, r.time);
    switch (r.type) {
    case event_type::move:
    case event_type::click:
        out += l.x;
        append_number(out, r.x);
        out += l.y;
        append_number(out, r.y);
        if (r.type == event_type::click) {
            out += l.button;
            append_json_string(out, button_text(r.button));
            out += l.pressed;
            out += r.pressed ? "true" : "false";
        }
        break;
    case event_type::scroll:
        out += l.dx;
        append_number(out, r.dx);
        out += l.dy;
        append_number(out, r.dy);
        break;
    case event_type::key_press:
    case event_type::key_release:
        out += l.key;
        append_json_string(out, key_text(r.k));
        break;
    }
    out += l.record_end;
}

// Appends the whole file's text to `out`, handing `out` to `flush` whenever it has grown past
// `chunk` bytes; `flush` empties it.
template <class Flush>
void format_into(std::string& out, const std::vector<event_record>& events,
                 std::string_view line_break, std::size_t chunk, Flush&& flush) {
    if (events.empty()) {
        out += "[]";
        return;
    }
    const layout l(line_break);
    out += '[';
    out += line_break;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i > 0)
            out += l.record_separator;
        append_record(out, l, events[i]);
        if (out.size() >= chunk)
            flush(out);
    }
    out += line_break;
    out += ']';
}

[[noreturn]] void fail(int error, std::string_view what, const std::filesystem::path& where) {
    std::string message(what);
    message += ' ';
    message += where.string();
    throw std::system_error(error, std::generic_category(), message);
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
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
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
    std::string out;
    out.reserve(events.size() * (bytes_per_record_estimate + 6 * line_break.size()) + 8);
    format_into(out, events, line_break, std::string::npos, [](std::string&) {});
    return out;
}

void write_macro_file(const std::filesystem::path& path, const std::vector<event_record>& events) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string stem = ".";
    stem += path.filename().string();
    stem += '.';

    temporary_file temp;
    temp.fd = open_temporary(folder, stem, temp.path);
    if (temp.fd < 0)
        fail(errno, "cannot create a temporary file in", folder);

#ifndef _WIN32
    if (::fchmod(temp.fd, mode_for(path)) != 0)
        fail(errno, "cannot set the mode of", temp.path);
#endif

    const auto write_out = [&](std::string& text) {
        const char* data = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const auto written = write_some(temp.fd, data, left);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno, "cannot write", temp.path);
            }
            if (written == 0)
                fail(EIO, "cannot write", temp.path);
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        text.clear();
    };
    std::string buffer;
    buffer.reserve(save_chunk + 4096);
    format_into(buffer, events, platform_line_break, save_chunk, write_out);
    write_out(buffer);

    if (flush_to_disk(temp.fd) != 0)
        fail(errno, "cannot flush", temp.path);
    const int fd = temp.fd;
    temp.fd = -1; // closed once, whatever close reports
    if (close_file(fd) != 0)
        fail(errno, "cannot close", temp.path);

#ifdef _WIN32
    std::filesystem::rename(temp.path, path); // replaces an existing file
#else
    if (::rename(temp.path.c_str(), path.c_str()) != 0)
        fail(errno, "cannot replace", path);
#endif
    temp.renamed = true;
#ifndef _WIN32
    sync_folder(folder);
#endif
}

} // namespace keyloom
