#pragma once
// Kept-alive HTTP/1.1 connections to a loopback server, all driven from one thread with epoll, as
// redis-benchmark drives its clients: each connection sends its next request as soon as the answer
// to the one before has come whole. So a server is measured against Redis with a client of the same
// kind, not one thread per connection parsing every answer's JSON.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::bench {

struct LoadResult {
    double seconds = 0;
    std::vector<double> latenciesMs;  // one per answer
    int failures = 0;                 // answers other than 200, and connections lost
    std::string firstFailure;         // the first such answer's head, or what went wrong
};

// Sends `perConnection` requests on each of `connections` connections; `request(c, k)` is the whole
// k-th request of connection c. Every wait is bounded: a connection silent for 10 s counts as lost.
inline LoadResult runLoad(int port, int connections, int perConnection,
                          const std::function<std::string(int, int)>& request) {
    using Clock = std::chrono::steady_clock;
    struct Conn {
        int fd = -1;
        int sent = 0;
        std::string out;  // what is left to send of the request
        std::string in;   // what has come of the answer
        Clock::time_point started;
    };
    LoadResult result;
    auto fail = [&](const std::string& why) {
        if (result.failures++ == 0) result.firstFailure = why;
    };
    std::vector<Conn> conns(static_cast<std::size_t>(connections));
    const int poll = epoll_create1(EPOLL_CLOEXEC);
    int open = 0;
    auto next = [&](int c) {
        Conn& k = conns[static_cast<std::size_t>(c)];
        k.out = request(c, k.sent++);
        k.in.clear();
        k.started = Clock::now();
        const ssize_t n = ::send(k.fd, k.out.data(), k.out.size(), MSG_NOSIGNAL);
        k.out.erase(0, n > 0 ? static_cast<std::size_t>(n) : 0);
        epoll_event e{};
        e.events = EPOLLIN | (k.out.empty() ? 0u : static_cast<unsigned>(EPOLLOUT));
        e.data.u32 = static_cast<std::uint32_t>(c);
        epoll_ctl(poll, EPOLL_CTL_MOD, k.fd, &e);
    };
    auto drop = [&](int c, const std::string& why) {
        Conn& k = conns[static_cast<std::size_t>(c)];
        fail(why);
        ::close(k.fd);
        k.fd = -1;
        --open;
    };
    for (int c = 0; c < connections; ++c) {
        Conn& k = conns[static_cast<std::size_t>(c)];
        k.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (k.fd < 0 || ::connect(k.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            fail("cannot connect");
            if (k.fd >= 0) ::close(k.fd);
            k.fd = -1;
            continue;
        }
        const int one = 1;
        setsockopt(k.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = static_cast<std::uint32_t>(c);
        epoll_ctl(poll, EPOLL_CTL_ADD, k.fd, &e);
        ++open;
    }
    const Clock::time_point began = Clock::now();
    for (int c = 0; c < connections; ++c)
        if (conns[static_cast<std::size_t>(c)].fd >= 0 && perConnection > 0) next(c);
    std::vector<epoll_event> events(static_cast<std::size_t>(connections));
    char buf[16384];
    while (open > 0) {
        const int n = epoll_wait(poll, events.data(), connections, 10'000);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            for (int c = 0; c < connections; ++c)
                if (conns[static_cast<std::size_t>(c)].fd >= 0) drop(c, "no answer for 10 s");
            break;
        }
        for (int i = 0; i < n; ++i) {
            const int c = static_cast<int>(events[static_cast<std::size_t>(i)].data.u32);
            Conn& k = conns[static_cast<std::size_t>(c)];
            if (k.fd < 0) continue;
            if (!k.out.empty()) {
                const ssize_t w = ::send(k.fd, k.out.data(), k.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (w > 0) k.out.erase(0, static_cast<std::size_t>(w));
                if (k.out.empty()) {
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.u32 = static_cast<std::uint32_t>(c);
                    epoll_ctl(poll, EPOLL_CTL_MOD, k.fd, &e);
                }
            }
            const ssize_t r = ::recv(k.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
                drop(c, "the server closed the connection");
                continue;
            }
            if (r < 0) continue;
            k.in.append(buf, static_cast<std::size_t>(r));
            const std::size_t head = k.in.find("\r\n\r\n");
            if (head == std::string::npos) continue;
            // The server always sends Content-Length.
            const std::string_view h(k.in.data(), head);
            std::size_t length = 0;
            if (const std::size_t at = h.find("Content-Length: "); at != std::string_view::npos)
                std::from_chars(h.data() + at + 16, h.data() + h.size(), length);
            if (k.in.size() < head + 4 + length) continue;
            result.latenciesMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - k.started).count());
            if (h.substr(0, 12) != "HTTP/1.1 200") fail(std::string(h.substr(0, 200)));
            if (k.sent < perConnection) {
                next(c);
            } else {
                ::close(k.fd);
                k.fd = -1;
                --open;
            }
        }
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    ::close(poll);
    return result;
}

}  // namespace kv::bench
