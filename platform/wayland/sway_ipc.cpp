// SPDX-License-Identifier: MIT
#include "platform/wayland/sway_ipc.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace keyloom::wayland {

namespace {

constexpr char magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr int reply_patience_ms = 1000;

struct socket_fd {
    int fd = -1;
    ~socket_fd() {
        if (fd >= 0)
            close(fd);
    }
};

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool read_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, reply_patience_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

const char* socket_path() {
    const char* path = std::getenv("SWAYSOCK");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

} // namespace

bool sway_available() {
    return socket_path() != nullptr && ask_sway(sway_request::get_outputs).has_value();
}

std::optional<std::string> ask_sway(sway_request request, std::string_view payload) {
    const char* path = socket_path();
    if (path == nullptr)
        return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        return std::nullopt;
    std::strcpy(address.sun_path, path);
    socket_fd s{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0 || connect(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    char head[sizeof magic + 8];
    std::memcpy(head, magic, sizeof magic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    const auto type = static_cast<std::uint32_t>(request);
    std::memcpy(head + sizeof magic, &length, 4);
    std::memcpy(head + sizeof magic + 4, &type, 4);
    if (!write_all(s.fd, head, sizeof head) || !write_all(s.fd, payload.data(), payload.size()) ||
        !read_all(s.fd, head, sizeof head) || std::memcmp(head, magic, sizeof magic) != 0)
        return std::nullopt;
    std::uint32_t size = 0;
    std::memcpy(&size, head + sizeof magic, 4);
    std::string reply(size, '\0');
    if (!read_all(s.fd, reply.data(), size))
        return std::nullopt;
    return reply;
}

} // namespace keyloom::wayland
