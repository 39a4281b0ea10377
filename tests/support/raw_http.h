#pragma once
// A bare TCP connection to a loopback server, for what no HTTP client sends: half a request, a
// body that never ends, thousands of header lines. Every wait is bounded.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace kv::test {

class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(RawConnection&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Reads whatever has arrived, without waiting; false when the server has closed.
    bool readAvailable() {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        }
    }

    // Sends all of `data`; false when the server closed or reset the connection, or took none
    // of it for `timeoutMs`.
    bool send(std::string_view data, int timeoutMs = 5000) {
        while (!data.empty()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, timeoutMs) <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // What the server sends until `done` says it is enough, the server closes the connection, or
    // `timeoutMs` has passed (`closed` tells whether the server closed it).
    std::string readUntil(const std::function<bool(const std::string&)>& done, int timeoutMs,
                          bool* closed = nullptr) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (closed) *closed = false;
        while (!done(out)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return out;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                return out;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    std::string readUntilClosed(int timeoutMs, bool* closed = nullptr) {
        return readUntil([](const std::string&) { return false; }, timeoutMs, closed);
    }

    // One answer: its head and as much body as its Content-Length says.
    std::string readAnswer(int timeoutMs) {
        return readUntil(
            [](const std::string& out) {
                const std::size_t head = out.find("\r\n\r\n");
                if (head == std::string::npos) return false;
                const std::size_t at = out.find("Content-Length: ");
                const std::size_t length = at < head ? std::stoul(out.substr(at + 16)) : 0;
                return out.size() >= head + 4 + length;
            },
            timeoutMs);
    }

private:
    int fd_ = -1;
};

// Raises this process's soft limit on open files to its hard one; returns the limit.
inline std::size_t raiseDescriptorLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    getrlimit(RLIMIT_NOFILE, &r);
    return r.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<std::size_t>(r.rlim_cur);
}

// A number from a process's /proc/PID/status line, such as "VmHWM" (in kB); -1 when unreadable.
inline long processStatusKb(pid_t pid, const std::string& field) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::string_view(line).substr(0, field.size() + 1) == field + ":")
            value = std::atol(line + field.size() + 1);
    std::fclose(f);
    return value;
}

}  // namespace kv::test
