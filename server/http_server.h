#pragma once
// The server's HTTP/1.1 transport: a few event-driven I/O threads hold every connection (an idle,
// slow or half-sent one costs a socket and a small buffer, never a thread), and complete requests
// go to a pool of workers that run the routes, which may block on the store. Each connection has
// deadlines for its request head, its body and its answer; the head's size and line count, the
// body's size and the number of connections are bounded. A request whose client closes its
// connection while it waits for a worker is dropped unrun, as a proxy drops one (status 499 in
// the log). Every request leaves one access line on standard error, and every 5xx a line with
// its cause, and is counted for /metrics under the route pattern that took it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metrics.h"

namespace kvs {

struct HttpRequest {
    std::string method;
    std::string path;                                          // percent-decoded, without the query
    std::vector<std::pair<std::string, std::string>> params;   // the query, decoded
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    std::vector<std::string> matches;  // the route's whole match, then its groups
    // Who sent it: the peer, or the address a trusted proxy says it forwards for.
    std::string clientAddress;
    // The address of the connection's other end, whatever it says it forwards for.
    std::string peerAddress;
    // Set by the transport when the client closes its connection before its answer; a long
    // route may look and stop early, since nobody will read what it answers.
    std::shared_ptr<const std::atomic<bool>> gone;

    bool clientGone() const { return gone && gone->load(); }

    bool has_param(std::string_view name) const;
    // The first value of `name`; empty when absent.
    std::string get_param_value(std::string_view name) const;
    // The first value of the header, whatever the case of `name`; empty when absent.
    std::string get_header_value(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string body;
    std::string contentType;
    // Why a 5xx answer was given, for the log only; never sent.
    std::string failure;
    // Whether the store failed this request, counted in /metrics.
    StorageFailure storageFailure = StorageFailure::None;

    void set_content(std::string content, const char* type) {
        body = std::move(content);
        contentType = type;
    }
};

// What went wrong before a route could run; the error handler gives each its body.
enum class HttpFault {
    NotFound,         // 404: no route has this method and path
    BadRequest,       // 400: not a readable HTTP request
    BadQuery,         // 400: the query is not valid UTF-8
    BodyTooLarge,     // 413
    HeadersTooLarge,  // 431: too many header lines or too many bytes of them
    Internal,         // 500: a route threw something it should have answered
};

struct HttpOptions {
    int workers = 64;  // routes running at once
    // Requests answered from memory (a top ten) run on these: two kept 64 busy connections waiting
    // on them, four answered them at the pace of the client.
    int ioThreads = 4;
    std::size_t maxConnections = 16384;
    std::size_t maxHeaderBytes = 16 * 1024;
    std::size_t maxHeaderLines = 100;
    std::size_t maxBodyBytes = 64 * 1024;
    // From the moment a connection may send a request until its whole head has arrived: an
    // idle connection or one that trickles its head in is closed when it runs out.
    std::chrono::milliseconds headerTimeout{10'000};
    // The same for a kept-alive connection between requests.
    std::chrono::milliseconds keepAliveTimeout{5'000};
    std::chrono::milliseconds bodyTimeout{10'000};
    std::chrono::milliseconds writeTimeout{10'000};
    // Peers whose X-Forwarded-For (or X-Real-IP) names the client.
    std::vector<std::string> trustedProxies;
};

// The transport's state now, for /metrics.
struct TransportGauges {
    std::size_t openConnections = 0;
    int requestsInFlight = 0;
    std::uint64_t connectionsRefused = 0;  // closed at once, past the bound on connections
};

class HttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    // Answers a request from memory where it was read, on an I/O thread, and says whether it
    // did; it must never block (no store, no lock held for long).
    using QuickHandler = std::function<bool(const HttpRequest&, HttpResponse&)>;

    explicit HttpServer(HttpOptions options = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // A route: `pattern` is the whole path, or a regular expression for it when it has groups.
    // `name` is how /metrics labels it (the pattern when empty), e.g. "/items/{id}" for a
    // pattern with groups.
    void Get(const std::string& pattern, Handler handler, const std::string& name = {});
    void Post(const std::string& pattern, Handler handler, const std::string& name = {});
    // A GET route tried first with `quick` on the I/O thread that read it, saving the two hand-offs
    // to a worker and back; what `quick` does not answer goes to `handler` on a worker.
    void GetQuick(const std::string& pattern, QuickHandler quick, Handler handler,
                  const std::string& name = {});
    // Fills the answer to a fault; the status is set already.
    void setErrorHandler(std::function<void(HttpFault, HttpResponse&)> handler);

    // Binds and listens; returns the port (the one the system picked for 0), or -1.
    int listen(const std::string& host, int port);
    // Serves until stop(); returns at once if stop() came first.
    void run();
    // From any thread: stops accepting, lets requests in flight finish (for a few seconds at
    // most), then makes run() return.
    void stop();

    // What was answered so far, route by route; and the connections now.
    const RequestMetrics& metrics() const;
    TransportGauges gauges() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool validUtf8(std::string_view text);

}  // namespace kvs
