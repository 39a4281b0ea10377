// The back-end under a crowd of idle and slow connections, against nginx serving a static answer
// under the same crowd on the same machine.
//
// Crowds: none; 10,000 idle connections and 1,000 that send their head a line every 3 s; 10,000
// idle and 1,000 that send their body a byte every 3 s. Every crowd connection that is closed
// connects again at once, as an attacker's would. Under each, a real client makes rounds of
// /healthz, login, a statistics post and the top ten on one kept-alive connection, and a health
// check on a new connection, for 15 s each; p50 and p99 per request, the server's memory, and the p99 as a
// ratio to nginx's for the same crowd are printed at the end.
//
//   bench_crowd_bench [google benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/api_client.h"
#include "support/raw_http.h"
#include "support/run_game.h"
#include "support/server_process.h"
#include "support/service_process.h"
#include "support/summary.h"

namespace {

using namespace std::chrono_literals;
using kv::test::ApiClient;
using kv::test::RawConnection;
using kv::test::Reply;
using Clock = std::chrono::steady_clock;

constexpr int idleConnections = 10000;
constexpr int slowConnections = 1000;
// Rounds go on for longer than the server's 10 s head deadline, so the crowd is closed and
// connects again while the client measures.
constexpr int minRounds = 300;
constexpr auto measureFor = 15s;

enum class Crowd { None, SlowHeads, SlowBodies };
const char* crowdName(Crowd c) {
    static const char* names[] = {"quiet", "slow-heads", "slow-bodies"};
    return names[static_cast<int>(c)];
}

// nginx answering every request with a fixed body, set up as a server facing the internet
// would be: the same deadlines as the back-end's.
class StaticNginx {
public:
    StaticNginx() {
        dir_ = kv::test::freshDir("bench-nginx");
        port_ = kv::test::freeLoopbackPort();
        const std::string d = dir_.string();
        std::ofstream(dir_ / "nginx.conf")
            << "daemon off;\nworker_processes 2;\nworker_rlimit_nofile 20000;\n"
            << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log crit;\n"
            << "events { worker_connections 16384; }\n"
            << "http {\n    access_log off;\n"
            << "    client_body_temp_path " << d << "/body;\n"
            << "    proxy_temp_path " << d << "/proxy;\n"
            << "    fastcgi_temp_path " << d << "/fastcgi;\n"
            << "    uwsgi_temp_path " << d << "/uwsgi;\n"
            << "    scgi_temp_path " << d << "/scgi;\n"
            << "    client_header_timeout 10s;\n    client_body_timeout 10s;\n"
            << "    keepalive_timeout 5s;\n"
            << "    server {\n        listen 127.0.0.1:" << port_ << " backlog=4096;\n"
            << "        location / {\n            default_type application/json;\n"
            << "            return 200 '{\"status\":\"ok\"}';\n        }\n    }\n}\n";
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl("/usr/sbin/nginx", "nginx", "-p", d.c_str(), "-c", (d + "/nginx.conf").c_str(), "-e",
                  (d + "/error.log").c_str(), nullptr);
            _exit(127);
        }
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline && ApiClient(port_).get("/").status != 200)
            std::this_thread::sleep_for(20ms);
    }
    ~StaticNginx() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }

private:
    std::filesystem::path dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// The crowd: its own thread keeps every connection open (connecting again when one is closed)
// and feeds the slow ones a little every 3 s.
class CrowdRunner {
public:
    CrowdRunner(int port, Crowd crowd, const std::string& path) : port_(port), crowd_(crowd), path_(path) {
        if (crowd == Crowd::None) return;
        for (int i = 0; i < idleConnections + slowConnections; ++i)
            conns_.push_back(open(i >= idleConnections));
        thread_ = std::thread([this] { run(); });
    }
    ~CrowdRunner() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int reconnects() const { return reconnects_; }

private:
    struct Conn {
        std::unique_ptr<RawConnection> raw;
        bool slow = false;
        Clock::time_point next;
    };
    Conn open(bool slow) {
        Conn c{std::make_unique<RawConnection>(port_), slow, Clock::now() + 3s};
        if (!slow) return c;
        if (crowd_ == Crowd::SlowHeads)
            c.raw->send("GET " + path_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", 100);
        else
            c.raw->send(
                "POST " + path_ +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                    "60000\r\n\r\n{",
                100);
        return c;
    }
    void run() {
        while (!stop_) {
            std::vector<pollfd> fds;
            for (const Conn& c : conns_) fds.push_back({c.raw->fd(), POLLIN, 0});
            ::poll(fds.data(), fds.size(), 100);
            const Clock::time_point now = Clock::now();
            for (std::size_t i = 0; i < conns_.size() && !stop_; ++i) {
                Conn& c = conns_[i];
                bool closed = !c.raw->ok() || (fds[i].revents & (POLLHUP | POLLERR));
                if (!closed && (fds[i].revents & POLLIN)) closed = !c.raw->readAvailable();
                if (!closed && c.slow && now >= c.next) {
                    closed = !c.raw->send(crowd_ == Crowd::SlowHeads ? "X-Slow: 1\r\n" : "a", 0);
                    c.next = now + 3s;
                }
                if (closed) {
                    c = open(c.slow);
                    ++reconnects_;
                }
            }
        }
    }
    int port_;
    Crowd crowd_;
    std::string path_;
    std::vector<Conn> conns_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reconnects_{0};
};

struct Figures {
    double p50 = 0, p99 = 0;
    int failures = 0;
};
std::map<std::string, Figures> figures;  // "target/crowd/request"
std::map<std::string, long> memoryKb;    // "crowd" -> the back-end's resident memory under it

Figures figuresOf(std::vector<double>& ms, int failures) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms.empty() ? 0.0 : ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
    return {at(0.5), at(0.99), failures};
}

template <class F>
double timed(F f, int& failures) {
    const auto t0 = Clock::now();
    if (f().status != 200) ++failures;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Backend {
    std::unique_ptr<kv::test::ServerProcess> server;
    static Backend& get() {
        static Backend b;
        return b;
    }

private:
    Backend() {
        kv::test::raiseDescriptorLimit();
        server = std::make_unique<kv::test::ServerProcess>(
            kv::test::freshDir("bench-crowd"),
            std::vector<std::string>{"--updates-per-minute", "1000000", "--logins-per-minute", "100000000",
                                     "--logins-per-id-per-minute", "100000000", "--accounts-per-hour",
                                     "100000000"});
        if (!server->ok()) throw std::runtime_error("korvela-server did not start");
    }
};

void BM_Korvela(benchmark::State& state, Crowd crowd) {
    Backend& b = Backend::get();
    const int port = b.server->port();
    for (auto _ : state) {
        CrowdRunner runner(port, crowd, crowd == Crowd::SlowBodies ? "/v1/statistics" : "/healthz");
        std::this_thread::sleep_for(1s);
        ApiClient api(port);
        std::map<std::string, std::vector<double>> ms;
        int failures = 0;
        const auto until = Clock::now() + measureFor;
        for (int i = 0; i < minRounds || Clock::now() < until; ++i) {
            const std::string id = std::string("crowd-") + crowdName(crowd) + "-" + std::to_string(i % 50);
            std::string ticket;
            ms["healthz"].push_back(timed([&] { return api.get("/healthz"); }, failures));
            ms["login"].push_back(timed(
                [&] {
                    const Reply r = api.login(id);
                    ticket = kv::test::ticketOf(r);
                    return r;
                },
                failures));
            ms["post"].push_back(timed([&] { return api.postValue(ticket, 1000 + i); }, failures));
            ms["top-ten"].push_back(timed([&] { return api.board(ticket); }, failures));
            ms["new-conn"].push_back(timed([&] { return ApiClient(port).get("/healthz"); }, failures));
        }
        memoryKb[crowdName(crowd)] = kv::test::processStatusKb(b.server->pid(), "VmRSS");
        for (auto& [op, v] : ms)
            figures[std::string("korvela/") + crowdName(crowd) + "/" + op] = figuresOf(v, failures);
        state.counters["failures"] = failures;
        state.counters["reconnects"] = runner.reconnects();
        if (failures > 0) state.SkipWithError("requests failed");
    }
}

void BM_Nginx(benchmark::State& state, Crowd crowd) {
    kv::test::raiseDescriptorLimit();
    StaticNginx nginx;
    for (auto _ : state) {
        CrowdRunner runner(nginx.port(), crowd, "/");
        std::this_thread::sleep_for(1s);
        ApiClient api(nginx.port());
        std::vector<double> kept, fresh;
        int failures = 0;
        const auto until = Clock::now() + measureFor;
        for (int i = 0; i < minRounds || Clock::now() < until; ++i) {
            kept.push_back(timed([&] { return api.get("/"); }, failures));
            fresh.push_back(timed([&] { return ApiClient(nginx.port()).get("/"); }, failures));
        }
        figures[std::string("nginx/") + crowdName(crowd) + "/healthz"] = figuresOf(kept, failures);
        figures[std::string("nginx/") + crowdName(crowd) + "/new-conn"] = figuresOf(fresh, failures);
        state.counters["failures"] = failures;
        state.counters["reconnects"] = runner.reconnects();
        if (failures > 0) state.SkipWithError("requests failed");
    }
}

void summary(const kv::bench::Times&) {
    std::printf(
        "\nA real client's requests under each crowd (%d idle + %d slow connections), in ms;\n"
        "x nginx: the p99 over nginx's p99 for a static answer under the same crowd\n",
        idleConnections, slowConnections);
    std::printf("%-12s %-9s %9s %9s %12s %9s %9s\n", "crowd", "request", "p50", "p99", "nginx p99", "x nginx",
                "failed");
    for (Crowd c : {Crowd::None, Crowd::SlowHeads, Crowd::SlowBodies}) {
        const std::string crowd = crowdName(c);
        for (const char* op : {"healthz", "login", "post", "top-ten", "new-conn"}) {
            const Figures& f = figures["korvela/" + crowd + "/" + op];
            const bool conn = std::string(op) == "new-conn";
            const Figures& n = figures["nginx/" + crowd + "/" + (conn ? "new-conn" : "healthz")];
            std::printf("%-12s %-9s %9.3f %9.3f %12.3f %9.2f %9d\n", crowd.c_str(), op, f.p50, f.p99, n.p99,
                        n.p99 > 0 ? f.p99 / n.p99 : 0, f.failures);
        }
        std::printf("%-12s back-end resident memory %.1f MB\n", crowd.c_str(), memoryKb[crowd] / 1024.0);
    }
    if (Backend::get().server)
        std::printf("back-end peak resident memory %.1f MB\n",
                    kv::test::processStatusKb(Backend::get().server->pid(), "VmHWM") / 1024.0);
}

void registerAll() {
    for (Crowd c : {Crowd::None, Crowd::SlowHeads, Crowd::SlowBodies}) {
        benchmark::RegisterBenchmark((std::string("BM_Korvela/") + crowdName(c)).c_str(), BM_Korvela, c)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Nginx/") + crowdName(c)).c_str(), BM_Nginx, c)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    const int code = kv::bench::runWithSummary(argc, argv, summary);
    Backend::get().server.reset();
    return code;
}
