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

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include "ads.h"
#include "api.h"
#include "build_info.h"
#include "clock.h"
#include "config.h"
#include "flood_guard.h"
#include "http_server.h"
#include "metrics.h"
#include "postgres_storage.h"
#include "runs_api.h"
#include "secrets.h"
#include "sqlite_storage.h"

namespace {

// Goes to standard output for --help and to standard error after a refused option. The defaults it
// quotes are plain text, so a default changed in ServerOptions has to be changed here as well.
const char* usage =
    "usage: korvela-server [options]\n"
    "  --listen HOST:PORT  where to answer (default 127.0.0.1:8787; port 0 picks a free one)\n"
    "  --data-dir DIR      where the database (korvela-server.db) lives\n"
    "                      (default: $XDG_DATA_HOME/korvela-server or ~/.local/share/korvela-server)\n"
    "  --postgres URL      keep the data in this PostgreSQL database (a libpq connection string\n"
    "                      or postgresql:// URL) instead of SQLite; several servers may share it\n"
    "  --postgres-connections N\n"
    "                      database connections this server opens at most (default 16)\n"
    "  --id-key-file FILE  the key custom ids are hashed with (at least 32 bytes, e.g. from\n"
    "                      openssl rand -hex 32), kept away from the database and its backups;\n"
    "                      needed with --postgres, where every process must use the same one.\n"
    "                      SQLite default: custom-id.key in the data folder, made on first start\n"
    "  --config FILE       statistics definitions (default: statistics.json beside the program)\n"
    "  --ads-config FILE   games, placements and campaigns of the advertising service\n"
    "                      (default: ads.json beside the program)\n"
    "  --clock TIME        start the server's clock at TIME (2026-12-28T00:00:00Z or seconds\n"
    "                      since 1970) instead of now; it runs on from there. For tests.\n"
    "  --threads N         requests served at once (default 64)\n"
    "  --max-connections N connections held open at most (default 16384); past it a new one is\n"
    "                      closed at once\n"
    "  --header-timeout S  seconds a connection has to send a request's head (default 10); an\n"
    "                      idle or trickling connection is closed when they run out\n"
    "  --trusted-proxy ADDRESS\n"
    "                      a proxy in front (such as nginx) whose X-Forwarded-For or X-Real-IP\n"
    "                      names the client; may be given more than once. Others' are ignored.\n"
    "  --logins-per-minute N\n"
    "                      logins one client address may make a minute (default 120)\n"
    "  --logins-per-id-per-minute N\n"
    "                      logins into one account a minute (default 10)\n"
    "  --accounts-per-hour N\n"
    "                      new accounts one client address may make an hour (default 60)\n"
    "  --ad-reports-per-minute N\n"
    "                      advertising reports a minute, per address, or per player with a\n"
    "                      session ticket (default 300)\n"
    "  --updates-per-minute N\n"
    "                      statistic updates a player may send a minute (default 60)\n"
    "  --metrics-token-file FILE\n"
    "                      a token (16 bytes or more) that lets a scraper elsewhere read /metrics\n"
    "                      with \"Authorization: Bearer TOKEN\"; without it /metrics answers only\n"
    "                      direct connections from the host itself\n"
    "  --verifier FILE     the game's binary that replays posted runs to check them (default:\n"
    "                      korvela beside the program, if there is one); none: check no runs\n"
    "  --verify-workers N  runs checked at once by this process (default 1; 0: none)\n"
    "  --version           print the version and exit\n"
    "  --help              show this text\n"
    "Every option with a value also takes it as --option=value.\n";

// The command line as parseOptions() leaves it, starting from the defaults below. An empty path or
// string means the option was not given; main() then picks a default or does without.
struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8787;
    std::filesystem::path dataDir;
    std::filesystem::path config;
    std::filesystem::path idKeyFile;
    // Empty selects SQLite in the data folder; anything else selects PostgreSQL, for the main
    // store and the run store alike.
    std::string postgres;
    int postgresConnections = 16;
    std::filesystem::path adsConfig;
    std::filesystem::path metricsTokenFile;
    std::optional<std::int64_t> clockStart;
    int threads = 64;
    int maxConnections = 16384;
    int headerTimeout = 10;
    std::vector<std::string> trustedProxies;
    kvs::FloodLimits flood;
    int updatesPerMinute = 60;
    // Three states: no value makes main() look for korvela beside the program, an empty path
    // checks no runs, and any other path is taken without looking whether the file is there.
    std::optional<std::filesystem::path> verifier;  // "none" clears it
    int verifyWorkers = 1;
    bool version = false;
    bool help = false;
};

// Reads a whole decimal number within inclusive bounds. `out` is written only on success, so a
// refused value leaves the default in place. A number too big for a long does not wrap: strtol
// returns the largest long, which is past `hi` and refused.
bool parseInt(const std::string& text, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // For "80x" strtol stops at the x, so `end` is not at the terminator and the text is refused.
    // Empty text needs its own test, because there `end` is at the terminator already and v is 0.
    if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

// An IPv4 or IPv6 address in the form the server compares them in.
bool parseAddress(const std::string& text, std::string& out) {
    // Sixteen bytes are what an IPv6 address takes; an IPv4 one fills the first four.
    unsigned char bytes[16];
    char canonical[INET6_ADDRSTRLEN];
    const int family = text.find(':') == std::string::npos ? AF_INET : AF_INET6;
    // Going from text to bytes and back leaves one spelling for each address: "0:0:0:0:0:0:0:1"
    // becomes "::1", so a proxy given in the long form can be matched by comparing strings.
    if (inet_pton(family, text.c_str(), bytes) != 1 || !inet_ntop(family, bytes, canonical, sizeof canonical))
        return false;
    out = canonical;
    return true;
}

// Returns an empty string when every argument was accepted, else the message for the first one
// refused. Options are applied as they are read: a repeated one keeps its last value, except
// --trusted-proxy, which collects them. --help and --version only set a flag, so a bad option
// after them is still an error.
std::string parseOptions(const std::vector<std::string>& args, ServerOptions& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // "--opt=value" is "--opt value".
        std::string a = args[i];
        std::optional<std::string> inlineValue;
        // Only the first '=' splits, so --postgres=host=db gives the value "host=db". The value is
        // copied out before the resize cuts it off the name.
        if (const std::size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            inlineValue = a.substr(eq + 1);
            a.resize(eq);
        }
        bool valueTaken = false;
        // Fetches the option's value: the text after '=' if there was one, else the next argument,
        // stepping `i` so that the loop does not read it as an option. An empty value counts as
        // missing either way. Call it once per option, since a second call would take one more
        // argument.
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
            // The last colon separates the port, so "::1:8787" gives the host "::1" and the port
            // 8787.
            const std::size_t colon = v ? v->rfind(':') : std::string::npos;
            // The order matters: substr may run only once there is a value with a colon in it. A
            // colon at position 0 would leave the host empty. Port 0 is accepted and lets the
            // system choose.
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
        } else if (a == "--id-key-file") {
            auto v = value();
            if (!v) return "--id-key-file needs a file";
            o.idKeyFile = *v;
        } else if (a == "--config") {
            auto v = value();
            if (!v) return "--config needs a file";
            o.config = *v;
        } else if (a == "--ads-config") {
            auto v = value();
            if (!v) return "--ads-config needs a file";
            o.adsConfig = *v;
        } else if (a == "--metrics-token-file") {
            auto v = value();
            if (!v) return "--metrics-token-file needs a file";
            o.metricsTokenFile = *v;
        } else if (a == "--clock") {
            auto v = value();
            // The assignment is part of the test: the parsed time is stored first, and a result
            // without a value means the text could not be read.
            if (!v || !(o.clockStart = kvs::parseUtcTime(*v)))
                return "--clock needs a UTC time such as 2026-12-28T00:00:00Z, or seconds since 1970";
        } else if (a == "--threads") {
            auto v = value();
            if (!v || !parseInt(*v, 1, 1024, o.threads)) return "--threads needs a number from 1 to 1024";
        } else if (a == "--max-connections") {
            auto v = value();
            if (!v || !parseInt(*v, 1, 1000000, o.maxConnections))
                return "--max-connections needs a number from 1 to 1000000";
        } else if (a == "--trusted-proxy") {
            auto v = value();
            std::string address;
            if (!v || !parseAddress(*v, address))
                return "--trusted-proxy needs an IP address, e.g. 127.0.0.1";
            o.trustedProxies.push_back(address);
        } else if (a == "--logins-per-minute" || a == "--logins-per-id-per-minute" ||
                   a == "--accounts-per-hour" || a == "--ad-reports-per-minute") {
            // Binding a reference to the chosen limit lets four options share one range check and
            // one message. The last arm takes whatever is left, so a name added to the condition
            // above needs an arm of its own here, or it would set adReportsPerMinute.
            int& limit = a == "--logins-per-minute"          ? o.flood.loginsPerMinute
                         : a == "--logins-per-id-per-minute" ? o.flood.loginsPerIdPerMinute
                         : a == "--accounts-per-hour"        ? o.flood.accountsPerHour
                                                             : o.flood.adReportsPerMinute;
            auto v = value();
            if (!v || !parseInt(*v, 1, 100000000, limit)) return a + " needs a number from 1 to 100000000";
        } else if (a == "--header-timeout") {
            auto v = value();
            if (!v || !parseInt(*v, 1, 3600, o.headerTimeout))
                return "--header-timeout needs seconds from 1 to 3600";
        } else if (a == "--verifier") {
            auto v = value();
            if (!v) return "--verifier needs the game's binary, or none";
            // "none" stores an empty path and not an empty optional; that difference keeps main()
            // from searching beside the program.
            o.verifier = *v == "none" ? std::filesystem::path() : std::filesystem::path(*v);
        } else if (a == "--verify-workers") {
            auto v = value();
            if (!v || !parseInt(*v, 0, 256, o.verifyWorkers))
                return "--verify-workers needs a number from 0 to 256";
        } else if (a == "--updates-per-minute") {
            auto v = value();
            if (!v || !parseInt(*v, 1, 1000000, o.updatesPerMinute))
                return "--updates-per-minute needs a number from 1 to 1000000";
        } else {
            return "unknown option '" + a + "'";
        }
        // A value that no branch asked for, as in --help=yes, is refused and not silently dropped.
        if (inlineValue && !valueTaken) return a + " takes no value";
    }
    return {};
}

// A variable that is set but empty counts as unset. The folder is only named here; main() creates
// it.
std::filesystem::path defaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "korvela-server";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "korvela-server";
    return std::filesystem::current_path() / "korvela-server-data";
}

// Returns the first candidate that exists. When none does, it still returns the path beside the
// program, so the caller has a file name to try and to report.
std::filesystem::path besideProgram(const char* name) {
    std::error_code ec;
    // On Linux this link names the running binary, so the result depends on neither the working
    // directory nor PATH. The working directory is used only when the link cannot be read.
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

// Exit status 2 means the options, a configuration file, the key or the token was refused; 1 means
// a store or the listening socket could not be opened; 0 follows --help, --version or an ordinary
// stop. The checks that return 2 all come before a store is opened.
int main(int argc, char** argv) {
    // Termination signals are taken by one thread that stops the server, so requests in flight
    // finish and the database closes cleanly. Blocked before any other thread exists (the SQLite
    // store starts threads of its own as it opens): a thread that did not block them would take a
    // SIGTERM and end the process on the spot. One that comes meanwhile waits for that thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit this mask from the one that starts them, and sigwait() in the stopper below
    // needs the signals blocked to receive them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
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
    // needs no data folder. The custom-id key never goes into the store: a copy of the database
    // alone must not let anyone sign in.
    if (!o.postgres.empty() && o.idKeyFile.empty()) {
        std::cerr << "korvela-server: --postgres needs --id-key-file: the processes sharing the database "
                     "must hash custom ids with one key, kept outside the database\n";
        return 2;
    }
    // Empty with PostgreSQL, which the code below takes as "no folder". The paths built from it
    // further down are used only with SQLite: the check above guarantees that --postgres comes
    // with a key file of its own.
    const std::filesystem::path dataDir =
        !o.postgres.empty() ? std::filesystem::path() : (o.dataDir.empty() ? defaultDataDir() : o.dataDir);
    if (!dataDir.empty()) {
        std::error_code ec;
        // With an error code this does not throw, and a folder that exists already is no error.
        std::filesystem::create_directories(dataDir, ec);
    }
    std::string keyError;
    // The flag is true only for the key in the data folder, the one that is made on first start; a
    // key file named on the command line is loaded with false. An empty result means failure, with
    // the reason in keyError.
    const std::string idKey = o.idKeyFile.empty() ? kvs::loadIdKey(dataDir / "custom-id.key", true, keyError)
                                                  : kvs::loadIdKey(o.idKeyFile, false, keyError);
    if (idKey.empty()) {
        std::cerr << "korvela-server: " << keyError << "\n";
        return 2;
    }
    kvs::MetricsAccess metricsAccess;
    if (!o.metricsTokenFile.empty()) {
        std::string tokenError;
        metricsAccess.token = kvs::loadMetricsToken(o.metricsTokenFile, tokenError);
        // The start has to end here, because installMetrics() reads an empty token as none being
        // configured and would quietly answer the host alone.
        if (metricsAccess.token.empty()) {
            std::cerr << "korvela-server: " << tokenError << "\n";
            return 2;
        }
    }
    // Declared before `http` and so destroyed after it: the /metrics route, for one, keeps a
    // reference to this store.
    std::unique_ptr<kvs::Storage> storage;
    try {
        if (!o.postgres.empty())
            storage = kvs::openPostgresStorage(o.postgres, o.postgresConnections, idKey);
        else
            storage = kvs::openSqliteStorage(dataDir / "korvela-server.db", idKey);
    } catch (const kvs::StorageError& e) {
        std::cerr << "korvela-server: " << e.what() << "\n";
        return 1;
    }

    // The run store opens the same database as the main store, by the same file or connection
    // string, but as an object of its own.
    std::unique_ptr<kvs::RunStore> runStore;
    try {
        runStore = !o.postgres.empty() ? kvs::openPostgresRunStore(o.postgres)
                                       : kvs::openSqliteRunStore((dataDir / "korvela-server.db").string());
    } catch (const kvs::StorageError& e) {
        std::cerr << "korvela-server: " << e.what() << "\n";
        return 1;
    }
    kvs::RunChecking checking;
    checking.workers = o.verifyWorkers;
    // Tests whether the option was given, not whether the path is empty: "none" must end up here,
    // with an empty verifier, and skip the search.
    if (o.verifier) {
        checking.verifier = *o.verifier;
    } else {
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        // The default is taken only if this process may execute it; otherwise the verifier stays
        // empty, just as with "none".
        if (!ec && access((exe.parent_path() / "korvela").c_str(), X_OK) == 0)
            checking.verifier = exe.parent_path() / "korvela";
    }
    // A relative path is fixed against the working directory of this moment. An empty one is left
    // alone, since it means that no runs are checked.
    if (!checking.verifier.empty()) checking.verifier = std::filesystem::absolute(checking.verifier);

    // Writing to a connection the other end has closed then fails with EPIPE, where the signal's
    // default action would end the whole process.
    std::signal(SIGPIPE, SIG_IGN);

    // A file that cannot grow (a full disk, a size limit) fails the write that tried, and the
    // server lives on to answer so; the signal would kill it instead.
    std::signal(SIGXFSZ, SIG_IGN);

    const kvs::Clock clock(o.clockStart);
    kvs::ApiLimits limits;
    limits.updatesPerMinute = o.updatesPerMinute;
    kvs::HttpOptions transport;
    transport.workers = o.threads;
    // Taken from the API's limits so that the transport and the routes hold to one bound on a
    // body.
    transport.maxBodyBytes = limits.maxBodyBytes;
    transport.maxConnections = static_cast<std::size_t>(o.maxConnections);
    transport.trustedProxies = o.trustedProxies;
    transport.headerTimeout = std::chrono::seconds(o.headerTimeout);
    // Every connection is a descriptor: take what the system allows, and keep some for the
    // store's files and connections.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // A process may raise its soft limit up to the hard one without privileges.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        // Read back because setrlimit may have failed; the arithmetic below must use the limit
        // really in force.
        getrlimit(RLIMIT_NOFILE, &files);
        // With the default 16384 connections, a limit of 20000 changes nothing, 4096 leaves 3840
        // connections, and 400 leaves 200. The two formulas meet at 512, where both give 256. This
        // has to happen before HttpServer is built from `transport`.
        if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < transport.maxConnections + 256)
            transport.maxConnections = files.rlim_cur > 512 ? files.rlim_cur - 256 : files.rlim_cur / 2;
    }
    kvs::HttpServer http(transport);
    kvs::FloodGuard guard(o.flood);
    // The run routes below work through the reference returned here, while the advertising and
    // metrics routes take the store itself. All routes are installed before listen(), so no
    // connection can arrive ahead of them.
    kvs::Storage& routesStorage = kvs::installApi(http, *storage, config.config, clock, guard, limits);
    kvs::installAds(http, ads.config, *storage, guard);
    kvs::installMetrics(http, *storage, metricsAccess);
    const auto runService = kvs::installRuns(http, routesStorage, *runStore, config.config, clock, checking);

    // The port actually bound, which differs from o.port when that is 0; the lines announcing the
    // address must use this one.
    const int port = http.listen(o.host, o.port);
    if (port < 0) {
        std::cerr << "korvela-server: cannot listen on " << o.host << ":" << o.port << "\n";
        return 1;
    }
    // Tells the stopper whether its signal came from outside or from the end of main(), which
    // sends one only to wake it.
    std::atomic<bool> served{false};
    // Waits for one signal and then ends. Nothing here waits for a second, so that one stays
    // blocked and pending while requests finish.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // A stop that comes before the server runs makes run() return at once.
        if (!served) {
            sd_notify(0, "STOPPING=1");
            http.stop();
        }
    });
    // Scripts and tests read the address from this line.
    std::cout << "korvela-server listening on http://" << o.host << ":" << port << std::endl;
    // A systemd unit of Type=notify counts the server started from here: the socket takes
    // connections already (they wait in its backlog). Without NOTIFY_SOCKET this does nothing.
    sd_notify(0, ("READY=1\nSTATUS=listening on " + o.host + ":" + std::to_string(port)).c_str());
    http.run();
    // Must be set before the pthread_kill below, or the stopper would take that wake-up for a real
    // stop.
    served = true;
    // Comes after run() has returned and while both stores are still open.
    kvs::stopRuns(*runService);
    // run() returned: either a signal stopped it (the stopper is done), or it ended by itself.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // A std::thread destroyed while joinable ends the process, and the stopper uses locals of
    // main() by reference, so it must finish before they go.
    stopper.join();
    std::cout << "korvela-server stopped" << std::endl;
    return 0;
}
