#pragma once
// A small web server on loopback that answers as the test tells it to (endless streams, forged
// tickets), for the client's answers to a hostile or broken back-end. It remembers the headers of
// every request it got.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv::test {

class HostileServer {
public:
    // `setUp` adds the server's routes before it starts listening.
    template <class SetUp>
    explicit HostileServer(SetUp setUp) {
        // Kept before the route answers, so a client that has its answer finds its request here.
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(req.headers);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // One request a connection: a connection kept alive would hold the server's stop for seconds.
        server_.set_keep_alive_max_count(1);
        setUp(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the loop runs would leave it running for good; the loop starts at once.
        for (int i = 0; i < 5000 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HostileServer() {
        server_.stop();
        thread_.join();
    }
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The headers of every request answered so far, in order.
    std::vector<httplib::Headers> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<httplib::Headers> requests_;
};

}  // namespace kv::test
