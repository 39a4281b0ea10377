// korvela-server: the game's back-end (device login, display names, statistics, leaderboards).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <pthread.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include "ads.h"
#include "api.h"
#include "build_info.h"
#include "clock.h"
#include "config.h"
#include "postgres_storage.h"
#include "sqlite_storage.h"

namespace {

// The HTTP library listens with a backlog of 5, so a burst of new connections beyond that waits
// for a SYN retransmission, a whole second. Listening again on the bound socket widens the queue.
class HttpServer : public httplib::Server {
public:
    void widenBacklog(int connections) { ::listen(svr_sock_, connections); }
};

const char* usage =
    "usage: korvela-server [options]\n"
    "  --listen HOST:PORT  where to answer (default 127.0.0.1:8787; port 0 picks a free one)\n"
    "  --data-dir DIR      where the database (korvela-server.db) lives\n"
    "                      (default: $XDG_DATA_HOME/korvela-server or ~/.local/share/korvela-server)\n"
    "  --postgres URL      keep the data in this PostgreSQL database (a libpq connection string\n"
    "                      or postgresql:// URL) instead of SQLite; several servers may share it\n"
    "  --postgres-connections N\n"
    "                      database connections this server opens at most (default 16)\n"
    "  --config FILE       statistics definitions (default: statistics.json beside the program)\n"
    "  --ads-config FILE   games, placements and campaigns of the advertising service\n"
    "                      (default: ads.json beside the program)\n"
    "  --clock TIME        start the server's clock at TIME (2026-12-28T00:00:00Z or seconds\n"
    "                      since 1970) instead of now; it runs on from there. For tests.\n"
    "  --threads N         requests served at once (default 64)\n"
    "  --updates-per-minute N\n"
    "                      statistic updates a player may send a minute (default 60)\n"
    "  --version           print the version and exit\n"
    "  --help              show this text\n"
    "Every option with a value also takes it as --option=value.\n";

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8787;
    std::filesystem::path dataDir;
    std::filesystem::path config;
    std::string postgres;
    int postgresConnections = 16;
    std::filesystem::path adsConfig;
    std::optional<std::int64_t> clockStart;
    int threads = 64;
    int updatesPerMinute = 60;
    bool version = false;
    bool help = false;
};

bool parseInt(const std::string& text, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

std::string parseOptions(const std::vector<std::string>& args, ServerOptions& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // "--opt=value" is "--opt value".
        std::string a = args[i];
        std::optional<std::string> inlineValue;
        if (const std::size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            inlineValue = a.substr(eq + 1);
            a.resize(eq);
        }
        bool valueTaken = false;
        auto value = [&]() -> std::optional<std::string> {
            valueTaken = true;
            if (inlineValue) return inlineValue->empty() ? std::nullopt : inlineValue;
            if (i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
            return args[++i];
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--listen") {
            auto v = value();
            const std::size_t colon = v ? v->rfind(':') : std::string::npos;
            if (!v || colon == std::string::npos || colon == 0 ||
                !parseInt(v->substr(colon + 1), 0, 65535, o.port))
                return "--listen needs HOST:PORT, e.g. 127.0.0.1:8787";
            o.host = v->substr(0, colon);
        } else if (a == "--data-dir") {
            auto v = value();
            if (!v) return "--data-dir needs a folder";
            o.dataDir = *v;
        } else if (a == "--postgres") {
            auto v = value();
            if (!v) return "--postgres needs a connection string, e.g. postgresql://korvela@db/korvela";
            o.postgres = *v;
        } else if (a == "--postgres-connections") {
            auto v = value();
            if (!v || !parseInt(*v, 1, 1000, o.postgresConnections))
                return "--postgres-connections needs a number from 1 to 1000";
        } else if (a == "--config") {
            auto v = value();
            if (!v) return "--config needs a file";
            o.config = *v;
        } else if (a == "--ads-config") {
            auto v = value();
            if (!v) return "--ads-config needs a file";
            o.adsConfig = *v;
        } else if (a == "--clock") {
            auto v = value();
            if (!v || !(o.clockStart = kvs::parseUtcTime(*v)))
                return "--clock needs a UTC time such as 2026-12-28T00:00:00Z, or seconds since 1970";
        } else if (a == "--threads") {
            auto v = value();
            if (!v || !parseInt(*v, 1, 1024, o.threads)) return "--threads needs a number from 1 to 1024";
        } else if (a == "--updates-per-minute") {
            auto v = value();
            if (!v || !parseInt(*v, 1, 1000000, o.updatesPerMinute))
                return "--updates-per-minute needs a number from 1 to 1000000";
        } else {
            return "unknown option '" + a + "'";
        }
        if (inlineValue && !valueTaken) return a + " takes no value";
    }
    return {};
}

std::filesystem::path defaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "korvela-server";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "korvela-server";
    return std::filesystem::current_path() / "korvela-server-data";
}

std::filesystem::path besideProgram(const char* name) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path dir = ec ? std::filesystem::current_path() : exe.parent_path();
    // Beside the program (the build tree), else where the package puts them, seen from the
    // program's folder and then as installed.
    const std::filesystem::path installed =
        std::filesystem::path(KORVELA_DATA_ROOT_FROM_BINARY) / "korvela-server";
    for (const auto& candidate :
         {dir / name, dir / installed / name,
          std::filesystem::path(KORVELA_INSTALLED_DATA_ROOT) / "korvela-server" / name})
        if (std::filesystem::exists(candidate)) return candidate;
    return dir / name;
}

}  // namespace

int main(int argc, char** argv) {
    ServerOptions o;
    if (const std::string error = parseOptions({argv + 1, argv + argc}, o); !error.empty()) {
        std::cerr << "korvela-server: " << error << "\n" << usage;
        return 2;
    }
    if (o.help) {
        std::cout << usage;
        return 0;
    }
    if (o.version) {
        std::cout << "korvela-server " KORVELA_VERSION "\n";
        return 0;
    }
    // The log's first line (standard error; standard output's first line stays the address).
    std::cerr << "korvela-server " KORVELA_VERSION " starting" << std::endl;
    const kvs::ConfigResult config =
        kvs::loadConfig(o.config.empty() ? besideProgram("statistics.json") : o.config);
    if (!config.error.empty()) {
        std::cerr << "korvela-server: " << config.error << "\n";
        return 2;
    }
    if (!o.postgres.empty() && !o.dataDir.empty()) {
        std::cerr << "korvela-server: --data-dir and --postgres exclude each other: the data is in one or "
                     "the other\n";
        return 2;
    }
    const kvs::AdsConfigResult ads =
        kvs::loadAdsConfig(o.adsConfig.empty() ? besideProgram("ads.json") : o.adsConfig);
    if (!ads.error.empty()) {
        std::cerr << "korvela-server: " << ads.error << "\n";
        return 2;
    }
    // Everything the server keeps, the advertising reports too, is in the one store: PostgreSQL
    // needs no data folder.
    std::unique_ptr<kvs::Storage> storage;
    try {
        if (!o.postgres.empty()) {
            storage = kvs::openPostgresStorage(o.postgres, o.postgresConnections);
        } else {
            const std::filesystem::path dataDir = o.dataDir.empty() ? defaultDataDir() : o.dataDir;
            std::error_code ec;
            std::filesystem::create_directories(dataDir, ec);
            storage = kvs::openSqliteStorage(dataDir / "korvela-server.db");
        }
    } catch (const kvs::StorageError& e) {
        std::cerr << "korvela-server: " << e.what() << "\n";
        return 1;
    }

    // Termination signals are taken by one thread that stops the server, so requests in flight
    // finish and the database closes cleanly. Blocked before any other thread exists.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const kvs::Clock clock(o.clockStart);
    HttpServer http;
    const int threads = o.threads;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    kvs::ApiLimits limits;
    limits.updatesPerMinute = o.updatesPerMinute;
    kvs::installApi(http, *storage, config.config, clock, limits);
    kvs::installAds(http, ads.config, *storage);
    // An idle kept-alive connection holds a worker, and a stop waits for it: a short keep-alive
    // keeps shutdowns quick, and a client that pauses longer simply connects again.
    http.set_keep_alive_timeout(1);
    // An answer goes out as a header write and a body write; with Nagle's algorithm the body
    // waits for the peer's delayed ACK of the header (40 ms on Linux) whenever the peer is a
    // kept-alive proxy such as nginx.
    http.set_tcp_nodelay(true);

    const int port =
        o.port == 0 ? http.bind_to_any_port(o.host) : (http.bind_to_port(o.host, o.port) ? o.port : -1);
    if (port < 0) {
        std::cerr << "korvela-server: cannot listen on " << o.host << ":" << o.port << "\n";
        return 1;
    }
    http.widenBacklog(1024);
    std::atomic<bool> listenEnded{false};
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // A stop before the server runs does nothing, and it would then listen forever: a signal
        // that comes that early waits until it does.
        while (!http.is_running() && !listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sd_notify(0, "STOPPING=1");
        http.stop();
    });
    // Scripts and tests read the address from this line.
    std::cout << "korvela-server listening on http://" << o.host << ":" << port << std::endl;
    // A systemd unit of Type=notify counts the server started from here: the socket takes
    // connections already (they wait in its backlog). Without NOTIFY_SOCKET this does nothing.
    sd_notify(0, ("READY=1\nSTATUS=listening on " + o.host + ":" + std::to_string(port)).c_str());
    http.listen_after_bind();
    listenEnded = true;
    if (http.is_running() || stopper.joinable()) {
        // listen_after_bind returned: either a signal stopped it, or the socket failed.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    std::cout << "korvela-server stopped" << std::endl;
    return 0;
}
