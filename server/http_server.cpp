#include "http_server.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <regex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kvs {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded; '+' is a space in a query. A stray '%' stays as it is.
std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += plusIsSpace && c == '+' ? ' ' : c;
        }
    }
    return out;
}

// Paths and causes go into log lines: one line each, printable, not too long; a path without
// spaces, so that it stays one field.
std::string printable(std::string_view text, std::size_t max, bool spaces) {
    std::string out;
    for (char c : text.substr(0, max)) out += (c > ' ' && c < 127) || (spaces && c == ' ') ? c : '?';
    if (text.size() > max) out += "...";
    return out;
}

std::string_view pathOf(std::string_view target) {
    return target.substr(0, target.find('?'));
}

// How a request's path shows in the log.
std::string logPath(const std::string& path) {
    return validUtf8(path) ? printable(path, 120, false) : "-";
}

// One write(2) a line, so lines from many threads never interleave.
void logLine(const std::string& line) {
    const std::string text = "korvela-server: " + line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(2, text.data(), text.size());
}

// The address a client connects from, IPv4 without its IPv6 mapping.
std::string addressText(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
    return a.to_string();
}

std::optional<std::string> parseAddress(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    boost::system::error_code ec;
    const asio::ip::address a = asio::ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    return addressText(a);
}

// Reads a request straight into an HttpRequest, counting header lines as they come (the size
// of the head is bounded by the parser's header limit).
class RequestParser final : public http::basic_parser<true> {
public:
    RequestParser(HttpRequest& req, const HttpOptions& o) : req_(req), maxLines_(o.maxHeaderLines) {
        header_limit(static_cast<std::uint32_t>(o.maxHeaderBytes));
        body_limit(static_cast<std::uint64_t>(o.maxBodyBytes));
    }
    std::string target;
    bool tooManyLines = false;

private:
    void on_request_impl(http::verb, beast::string_view method, beast::string_view t, int,
                         beast::error_code&) override {
        req_.method.assign(method.data(), method.size());
        target.assign(t.data(), t.size());
    }
    void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
    void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                       beast::error_code& ec) override {
        if (req_.headers.size() >= maxLines_) {
            tooManyLines = true;
            ec = http::error::header_limit;
            return;
        }
        std::string lower(name.data(), name.size());
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        req_.headers.emplace_back(std::move(lower), std::string(value.data(), value.size()));
    }
    void on_header_impl(beast::error_code&) override {}
    void on_body_init_impl(boost::optional<std::uint64_t> const& length, beast::error_code&) override {
        if (length) req_.body.reserve(static_cast<std::size_t>(*length));
    }
    std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
        req_.body.append(body.data(), body.size());
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) override {
        req_.body.append(body.data(), body.size());
        return body.size();
    }
    void on_finish_impl(beast::error_code&) override {}

    HttpRequest& req_;
    std::size_t maxLines_;
};

struct Route {
    std::string method;
    std::string path;  // exact, when `pattern` is empty
    std::optional<std::regex> pattern;
    HttpServer::Handler handler;
    HttpServer::QuickHandler quick;                  // may be empty
    std::size_t metric = RequestMetrics::unmatched;  // its slot in the request metrics
};

int faultStatus(HttpFault f) {
    switch (f) {
        case HttpFault::NotFound:
            return 404;
        case HttpFault::BadRequest:
        case HttpFault::BadQuery:
            return 400;
        case HttpFault::BodyTooLarge:
            return 413;
        case HttpFault::HeadersTooLarge:
            return 431;
        case HttpFault::Internal:
            return 500;
    }
    return 500;
}

}  // namespace

bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (n & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

bool HttpRequest::has_param(std::string_view name) const {
    return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
}

std::string HttpRequest::get_param_value(std::string_view name) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return {};
}

std::string HttpRequest::get_header_value(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (equalsIgnoringCase(k, name)) return v;
    return {};
}

struct HttpServer::Impl {
    explicit Impl(HttpOptions o)
        : options(std::move(o)),
          workers(static_cast<std::size_t>(std::max(1, options.workers))),
          acceptor(asio::make_strand(io)),
          acceptRetry(io) {}

    class Session;

    // Declared before the I/O context: its handlers own the sessions, which count themselves
    // out here when the context goes.
    HttpOptions options;
    std::vector<Route> routes;
    bool hasQuickRoutes = false;
    std::function<void(HttpFault, HttpResponse&)> errorHandler;
    std::atomic<std::size_t> connections{0};
    std::atomic<int> inFlight{0};  // requests read and not yet answered
    std::atomic<std::uint64_t> refused{0};
    RequestMetrics metrics;
    std::atomic<bool> stopping{false};
    asio::io_context io;
    asio::thread_pool workers;
    tcp::acceptor acceptor;
    asio::steady_timer acceptRetry;

    void accept();
    void addRoute(const char* method, const std::string& pattern, Handler handler, const std::string& name,
                  QuickHandler quick = {});
    // The route that takes this method and path, with the pattern's groups in `matches`.
    const Route* find(const std::string& method, const std::string& path,
                      std::vector<std::string>* matches) const;
    // Reads the path and the query into `req`: the route that takes it, or none with the fault in
    // `res`.
    const Route* prepare(HttpRequest& req, HttpResponse& res, const std::string& target, std::string& route,
                         std::size_t& metric);
    void dispatch(HttpRequest& req, HttpResponse& res, const std::string& target, std::string& route,
                  std::size_t& metric);
    // Whether the route's quick handler answered the request, there and then.
    bool answerQuickly(HttpRequest& req, HttpResponse& res, const std::string& target, std::string& route,
                       std::size_t& metric);
    void fault(HttpFault f, HttpResponse& res) {
        res = {};
        res.status = faultStatus(f);
        if (errorHandler) errorHandler(f, res);
    }
    std::string clientOf(const std::string& peer, const HttpRequest& req) const;
    bool trusted(const std::string& address) const {
        return std::find(options.trustedProxies.begin(), options.trustedProxies.end(), address) !=
               options.trustedProxies.end();
    }
};

// One connection: read a request (head under one deadline, body under another), hand it to a
// worker, write the answer, and either read the next one or close.
class HttpServer::Impl::Session : public std::enable_shared_from_this<Session> {
public:
    Session(Impl& server, tcp::socket socket)
        : server_(server),
          stream_(std::move(socket)),
          buffer_(server.options.maxHeaderBytes + server.options.maxBodyBytes + 4096) {
        ++server_.connections;
        beast::error_code ec;
        const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
        if (!ec) peer_ = addressText(peer.address());
        stream_.socket().set_option(tcp::no_delay(true), ec);
    }
    ~Session() { --server_.connections; }

    void start() { readHead(true); }

private:
    void readHead(bool first) {
        req_ = {};
        res_ = {};
        metric_ = RequestMetrics::unmatched;
        parser_.emplace(req_, server_.options);
        stream_.expires_after(first ? server_.options.headerTimeout : server_.options.keepAliveTimeout);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
    }

    void onHead(beast::error_code ec) {
        if (ec) return readFailed(ec);
        started_ = std::chrono::steady_clock::now();
        if (parser_->is_done()) return handle();
        // A client that asks first is told to send its body (curl does so past 1 KiB).
        if (equalsIgnoringCase(req_.get_header_value("expect"), "100-continue")) {
            static const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(server_.options.writeTimeout);
            return asio::async_write(stream_, asio::buffer(goOn),
                                     [self = shared_from_this()](beast::error_code e, std::size_t) {
                                         if (e) return self->close();
                                         self->readBody();
                                     });
        }
        readBody();
    }

    void readBody() {
        stream_.expires_after(server_.options.bodyTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->readFailed(ec);
                             self->handle();
                         });
    }

    // A request that could not be read: answered when it says something useful to the client,
    // otherwise (timeout, the peer gone) the connection just closes.
    void readFailed(beast::error_code ec) {
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return refuse(HttpFault::HeadersTooLarge);
        if (ec == http::error::body_limit) return refuse(HttpFault::BodyTooLarge);
        if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
            ec == http::error::partial_message || ec.category() == asio::error::get_system_category())
            return close();
        refuse(HttpFault::BadRequest);
    }

    void refuse(HttpFault f) {
        started_ = std::chrono::steady_clock::now();
        ++server_.inFlight;
        counted_ = true;
        server_.fault(f, res_);
        keepAlive_ = false;
        lingering_ = true;
        route_ = "-";
        metric_ = RequestMetrics::unmatched;
        respond();
    }

    void handle() {
        // Counted from here: a stop waits for requests that came whole, not for bodies on the way.
        ++server_.inFlight;
        counted_ = true;
        keepAlive_ = parser_->keep_alive() && !server_.stopping;
        req_.clientAddress = server_.clientOf(peer_, req_);
        req_.peerAddress = peer_;
        // The route may take longer than what was left of the body's deadline; the answer gets its own.
        stream_.expires_never();
        if (server_.answerQuickly(req_, res_, parser_->target, route_, metric_)) return respond();
        gone_ = std::make_shared<std::atomic<bool>>(false);
        req_.gone = gone_;
        watchPeer();
        // Routes may block on the store: they run on a worker, never on the I/O threads.
        asio::post(server_.workers, [self = shared_from_this()] {
            if (*self->gone_) {
                self->res_.status = 499;
                const std::string path = percentDecode(pathOf(self->parser_->target), false);
                self->route_ = logPath(path);
                const Route* r = self->server_.find(self->req_.method, path, nullptr);
                self->metric_ = r ? r->metric : RequestMetrics::unmatched;
            } else {
                self->server_.dispatch(self->req_, self->res_, self->parser_->target, self->route_,
                                       self->metric_);
            }
            asio::post(self->stream_.get_executor(), [self] {
                beast::error_code ignored;
                self->stream_.socket().cancel(ignored);  // the watch
                if (*self->gone_) {
                    self->logAccess();
                    --self->server_.inFlight;
                    self->counted_ = false;
                    return self->close();
                }
                self->respond();
            });
        });
    }

    // While the request waits and runs, the connection is watched for the client closing it.
    // Bytes of a next request mean the client is still there: the watch ends, they stay unread.
    void watchPeer() {
        stream_.socket().async_wait(tcp::socket::wait_read, [self =
                                                                 shared_from_this()](beast::error_code ec) {
            if (ec) return;
            char c;
            const ssize_t n = ::recv(self->stream_.socket().native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                *self->gone_ = true;
            else if (n < 0)
                self->watchPeer();
        });
    }

    void logAccess() {
        const auto took = std::chrono::steady_clock::now() - started_;
        server_.metrics.record(metric_, res_.status, took, res_.storageFailure);
        const auto ms = std::chrono::duration<double, std::milli>(took);
        char tookMs[32];
        std::snprintf(tookMs, sizeof tookMs, "%.2f", ms.count());
        if (res_.status >= 500)
            logLine("error " + std::to_string(res_.status) + " " + req_.method + " " + route_ + ": " +
                    printable(res_.failure.empty() ? "no cause given" : res_.failure, 300, true));
        logLine("access " + printable(req_.method.empty() ? "-" : req_.method, 16, false) + " " + route_ +
                " " + std::to_string(res_.status) + " " + tookMs + " ms");
    }

    void respond() {
        logAccess();
        const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(res_.status)));
        out_ = "HTTP/1.1 " + std::to_string(res_.status) + " " + std::string(reason.data(), reason.size()) +
               "\r\n";
        if (!res_.contentType.empty()) out_ += "Content-Type: " + res_.contentType + "\r\n";
        out_ += "Content-Length: " + std::to_string(res_.body.size()) + "\r\n";
        if (!keepAlive_) out_ += "Connection: close\r\n";
        out_ += "\r\n";
        if (req_.method != "HEAD") out_ += res_.body;
        stream_.expires_after(server_.options.writeTimeout);
        asio::async_write(
            stream_, asio::buffer(out_),
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->written(ec); });
    }

    void written(beast::error_code ec) {
        if (counted_) --server_.inFlight;
        counted_ = false;
        if (ec) return close();
        if (lingering_) return linger();
        if (!keepAlive_ || server_.stopping) return close();
        readHead(false);
    }

    // After refusing a request whose body may still be coming, stop sending and read what the
    // client still sends for a moment before closing: closing with unread data would reset the
    // connection and could throw the answer away before the client reads it.
    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(std::chrono::seconds(2));
        drain_.resize(4096);
        drainLeft_ = 2 * (server_.options.maxBodyBytes + server_.options.maxHeaderBytes);
        drainMore();
    }
    void drainMore() {
        stream_.async_read_some(asio::buffer(drain_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    if (ec || n >= self->drainLeft_) return self->close();
                                    self->drainLeft_ -= n;
                                    self->drainMore();
                                });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    HttpRequest req_;
    HttpResponse res_;
    std::string peer_;
    std::string route_ = "-";
    std::size_t metric_ = RequestMetrics::unmatched;
    std::string out_;
    std::string drain_;
    std::shared_ptr<std::atomic<bool>> gone_;
    std::size_t drainLeft_ = 0;
    std::chrono::steady_clock::time_point started_;
    bool keepAlive_ = false;
    bool lingering_ = false;
    bool counted_ = false;
};

void HttpServer::Impl::accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors or memory: try again shortly rather than spin.
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](beast::error_code e) {
                if (!e) accept();
            });
            return;
        }
        // Past the bound a new connection is closed at once, and the ones already open go on.
        if (connections < options.maxConnections && !stopping)
            std::make_shared<Session>(*this, std::move(socket))->start();
        else if (!stopping)
            refused.fetch_add(1, std::memory_order_relaxed);
        accept();
    });
}

std::string HttpServer::Impl::clientOf(const std::string& peer, const HttpRequest& req) const {
    if (!trusted(peer)) return peer;
    // Each proxy appends the address it was reached from: the first one from the right that is
    // not one of ours is the client.
    std::vector<std::string> chain;
    for (const auto& [name, value] : req.headers) {
        if (name != "x-forwarded-for") continue;
        std::size_t from = 0;
        while (from <= value.size()) {
            const std::size_t comma = std::min(value.find(',', from), value.size());
            chain.push_back(value.substr(from, comma - from));
            from = comma + 1;
        }
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const std::optional<std::string> a = parseAddress(*it);
        if (!a) break;  // a forged or broken entry: trust nothing left of it
        if (!trusted(*a)) return *a;
    }
    if (chain.empty())
        if (auto real = parseAddress(req.get_header_value("x-real-ip"))) return *real;
    return peer;
}

const Route* HttpServer::Impl::find(const std::string& requestMethod, const std::string& path,
                                    std::vector<std::string>* matches) const {
    // HEAD is GET without the body (a load balancer may check health so).
    const std::string& method = requestMethod == "HEAD" ? "GET" : requestMethod;
    for (const Route& r : routes) {
        if (r.method != method) continue;
        if (r.pattern) {
            std::smatch m;
            if (!std::regex_match(path, m, *r.pattern)) continue;
            if (matches)
                for (const auto& group : m) matches->push_back(group.str());
        } else if (r.path != path) {
            continue;
        }
        return &r;
    }
    return nullptr;
}

const Route* HttpServer::Impl::prepare(HttpRequest& req, HttpResponse& res, const std::string& target,
                                       std::string& route, std::size_t& metric) {
    req.params.clear();
    req.matches.clear();
    const std::size_t q = target.find('?');
    req.path = percentDecode(pathOf(target), false);
    route = logPath(req.path);
    const Route* r = find(req.method, req.path, &req.matches);
    metric = r ? r->metric : RequestMetrics::unmatched;
    if (q != std::string::npos) {
        std::string_view query = std::string_view(target).substr(q + 1);
        while (!query.empty()) {
            const std::size_t amp = std::min(query.find('&'), query.size());
            const std::string_view pair = query.substr(0, amp);
            query.remove_prefix(std::min(amp + 1, query.size()));
            if (pair.empty()) continue;
            const std::size_t eq = pair.find('=');
            std::string key = percentDecode(pair.substr(0, eq), true);
            std::string value = eq == std::string_view::npos ? "" : percentDecode(pair.substr(eq + 1), true);
            // Names and values end up in JSON answers and messages, which must be UTF-8.
            if (!validUtf8(key) || !validUtf8(value)) {
                fault(HttpFault::BadQuery, res);
                return nullptr;
            }
            req.params.emplace_back(std::move(key), std::move(value));
        }
    }
    if (!r) fault(HttpFault::NotFound, res);
    return r;
}

bool HttpServer::Impl::answerQuickly(HttpRequest& req, HttpResponse& res, const std::string& target,
                                     std::string& route, std::size_t& metric) {
    if (!hasQuickRoutes) return false;
    const Route* r = find(req.method, percentDecode(pathOf(target), false), nullptr);
    if (!r || !r->quick) return false;
    HttpResponse quick;
    if (!prepare(req, quick, target, route, metric)) return false;  // the worker answers the fault
    try {
        if (!r->quick(req, quick)) return false;
    } catch (...) {
        return false;  // the worker runs the route again and answers what it finds
    }
    res = std::move(quick);
    return true;
}

void HttpServer::Impl::dispatch(HttpRequest& req, HttpResponse& res, const std::string& target,
                                std::string& route, std::size_t& metric) {
    const Route* r = prepare(req, res, target, route, metric);
    if (!r) return;
    try {
        r->handler(req, res);
    } catch (const std::exception& e) {
        fault(HttpFault::Internal, res);
        res.failure = e.what();
    } catch (...) {
        fault(HttpFault::Internal, res);
        res.failure = "an exception that is not a std::exception";
    }
}

HttpServer::HttpServer(HttpOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpServer::~HttpServer() {
    impl_->io.stop();
    impl_->workers.join();
}

void HttpServer::Impl::addRoute(const char* method, const std::string& pattern, Handler handler,
                                const std::string& name, QuickHandler quick) {
    const bool regex = pattern.find('(') != std::string::npos;
    hasQuickRoutes = hasQuickRoutes || quick;
    routes.push_back({method, regex ? "" : pattern, regex ? std::optional(std::regex(pattern)) : std::nullopt,
                      std::move(handler), std::move(quick),
                      metrics.addRoute(method, name.empty() ? pattern : name)});
}

void HttpServer::GetQuick(const std::string& pattern, QuickHandler quick, Handler handler,
                          const std::string& name) {
    impl_->addRoute("GET", pattern, std::move(handler), name, std::move(quick));
}

void HttpServer::Get(const std::string& pattern, Handler handler, const std::string& name) {
    impl_->addRoute("GET", pattern, std::move(handler), name);
}

void HttpServer::Post(const std::string& pattern, Handler handler, const std::string& name) {
    impl_->addRoute("POST", pattern, std::move(handler), name);
}

const RequestMetrics& HttpServer::metrics() const {
    return impl_->metrics;
}

TransportGauges HttpServer::gauges() const {
    return {impl_->connections.load(), impl_->inFlight.load(), impl_->refused.load()};
}

void HttpServer::setErrorHandler(std::function<void(HttpFault, HttpResponse&)> handler) {
    impl_->errorHandler = std::move(handler);
}

int HttpServer::listen(const std::string& host, int port) {
    beast::error_code ec;
    const asio::ip::address address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec) return -1;
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    tcp::acceptor& a = impl_->acceptor;
    a.open(endpoint.protocol(), ec);
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(endpoint, ec);
    // A burst of new connections queues in the kernel rather than waiting for a SYN retry.
    if (!ec) a.listen(4096, ec);
    if (ec) return -1;
    return a.local_endpoint().port();
}

void HttpServer::run() {
    if (impl_->stopping) return;
    impl_->accept();
    std::vector<std::thread> threads;
    for (int i = 1; i < std::max(1, impl_->options.ioThreads); ++i)
        threads.emplace_back([this] { impl_->io.run(); });
    impl_->io.run();
    for (std::thread& t : threads) t.join();
}

void HttpServer::stop() {
    Impl& s = *impl_;
    s.stopping = true;
    asio::post(s.acceptor.get_executor(), [&s] {
        beast::error_code ignored;
        s.acceptor.close(ignored);
        s.acceptRetry.cancel();
    });
    // Requests already read are answered; idle connections are simply dropped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s.inFlight > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    s.io.stop();
}

}  // namespace kvs
