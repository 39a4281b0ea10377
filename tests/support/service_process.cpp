/*
 * Starts and stops the real PostgreSQL, nginx and Redis programs that tests talk to. Each
 * constructor looks for the installed binary, makes a folder under /tmp, picks a loopback port,
 * forks the program and polls until it answers; a step that fails leaves its reason in error_,
 * which is what ok() reads. The destructors stop the process first and remove its folder
 * afterwards. A pid of -1 means there is nothing to signal, and the code that reaps a service sets
 * it back to that. A PostgreSQL cluster can also be crashed and started again on the same port and
 * data.
 */
#include "support/service_process.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include <libpq-fe.h>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// uid and gid count only when change is true; the zeros of a default Account, which are root's
// ids, are not applied.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    bool change = false;  // run as this account instead of the test's own
};

// The unprivileged account services run under when the tests run as root.
Account serviceAccount() {
    Account a;
    // Only root may change to another user, and PostgreSQL accepts an ordinary user as it is.
    if (geteuid() != 0) return a;
    const passwd* pw = getpwnam("nobody");
    if (!pw) {
        // A machine without `nobody` gets a system account of the tests' own.
        if (std::system("useradd --system --no-create-home --shell /usr/sbin/nologin korvela-service") != 0)
            return a;
        pw = getpwnam("korvela-service");
    }
    if (!pw) return a;
    a.uid = pw->pw_uid;
    a.gid = pw->pw_gid;
    a.change = true;
    return a;
}

// Starts `args` with its output in `logFile`, as `account`. The child dies with the test
// program, so a test killed by a timeout leaves no service behind.
pid_t spawnService(const std::vector<std::string>& args, const std::filesystem::path& logFile,
                   const Account& account) {
    // Built before the fork so that the child need not allocate: another thread of the test
    // program may hold the heap's lock at the fork, and that thread does not exist in the child.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened before the user changes, so the service account needs no right to the log itself.
        // Appending keeps the output of an earlier run when a crashed server is started again on
        // the same file.
        const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(log, 1);
        dup2(log, 2);
        // The order matters: once the user id is given up, the process may no longer change its
        // groups. A failed step ends the child with 126 instead of running the service as root.
        if (account.change &&
            (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0))
            _exit(126);
        // Changing the user clears the death signal, so it is asked for afterwards.
        prctl(PR_SET_PDEATHSIG, SIGQUIT);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The exit code, or -1 when the process is still running after `wait`.
int waitFor(pid_t pid, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // No such child to wait for, for example one already reaped. The value differs from -1 so
        // that callers asking "!= -1" take the process as gone.
        if (r < 0) return -2;
        // The deadline is looked at after waitpid, so a wait of 0 ms is a single look without
        // sleeping, and a process that ends during the last sleep is still reaped.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(10ms);
    }
}

// Gives the process 10 s to act on the signal, then kills it. The pid is taken by reference and
// cleared, so a second call does nothing. The guard on top matters: kill() with -1 would signal
// every process the user may signal, and with 0 the test's own process group.
void stopProcess(pid_t& pid, int signal) {
    if (pid <= 0) return;
    kill(pid, signal);
    if (waitFor(pid, 10s) == -1) {
        kill(pid, SIGKILL);
        waitFor(pid, 10s);
    }
    pid = -1;
}

// A file that cannot be opened gives an empty string, so an error message built from a log still
// comes out when the service wrote none.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A private folder in /tmp that the service account may use (the test's TMPDIR may be one
// that account cannot enter).
std::filesystem::path serviceDir(const char* hint, const Account& account) {
    std::string pattern = std::string("/tmp/korvela-") + hint + "-XXXXXX";
    // mkdtemp replaces the six X in place, so afterwards the pattern is the folder's real path.
    // The folder is made with mode 0700, which is why another account can use it only once it owns
    // it.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in /tmp");
    if (account.change && chown(pattern.c_str(), account.uid, account.gid) != 0)
        throw std::runtime_error("cannot hand " + pattern + " to the service account");
    return pattern;
}

// The newest PostgreSQL server installed by the Debian packages.
std::filesystem::path postgresBin() {
    std::vector<std::filesystem::path> found;
    // With an error code, a missing /usr/lib/postgresql gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
        if (std::filesystem::exists(entry.path() / "bin" / "postgres")) found.push_back(entry.path() / "bin");
    // Sorts by the version folder above bin, read as a number: /usr/lib/postgresql/15/bin counts
    // as 15 and one under 9.6 as 9. Compared as text, "9.6" would come after "15".
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
    });
    return found.empty() ? std::filesystem::path() : found.back();
}

// A connection that is accepted is answer enough; no byte is sent, so the same test serves nginx
// and Redis.
bool portAnswers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Waits for a service just started to answer on its port; one that exits or takes too long is
// stopped (pid set to -1).
bool answersInTime(pid_t& pid, int port) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!portAnswers(port)) {
        const bool exited = waitFor(pid, 0ms) != -1;
        if (exited || std::chrono::steady_clock::now() > deadline) {
            // waitFor has already reaped a child that exited, and the system may give its pid to
            // another process. Clearing it first makes stopProcess do nothing; a child still
            // running after 20 s is killed there.
            if (exited) pid = -1;
            stopProcess(pid, SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace

// The zeroed address asks for port 0, which makes the system choose a free one, and getsockname
// tells which. The socket has to close before the port is returned, or the service could not bind
// it.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

PostgresCluster::PostgresCluster() {
    bin_ = postgresBin();
    if (bin_.empty()) {
        error_ = "no PostgreSQL server in /usr/lib/postgresql (Debian package postgresql)";
        return;
    }
    const Account account = serviceAccount();
    try {
        dir_ = serviceDir("pg", account);
    } catch (const std::exception& e) {
        error_ = e.what();
        return;
    }
    // No fsync: a test cluster lives for one program, and a crash of the server process (which
    // the failure tests cause) loses nothing the system has been handed.
    const pid_t init = spawnService({(bin_ / "initdb").string(), "-D", (dir_ / "data").string(), "-U",
                                     "korvela", "-A", "trust", "-E", "UTF8", "--locale=C", "-N"},
                                    dir_ / "initdb.log", account);
    // The data folder must be complete before a server starts on it. Only exit code 0 passes, so
    // 126 (user not changed), 127 (not executed) and -1 (still running after 120 s) all end here.
    if (waitFor(init, 120s) != 0) {
        error_ = "initdb failed: " + readFile(dir_ / "initdb.log");
        return;
    }
    // Chosen once and kept: start() after crash() reuses it, so connection strings handed out
    // earlier stay valid.
    port_ = freeLoopbackPort();
    if (!start()) error_ = "PostgreSQL did not start: " + readFile(dir_ / "postgres.log");
}

bool PostgresCluster::start() {
    // The -k option puts the Unix socket in the cluster's own folder, which the service account
    // can write to, instead of a folder shared by the whole system.
    pid_ = spawnService({(bin_ / "postgres").string(), "-D", (dir_ / "data").string(), "-p",
                         std::to_string(port_), "-k", dir_.string(), "-c", "listen_addresses=127.0.0.1", "-c",
                         "fsync=off", "-c", "full_page_writes=off", "-c", "max_connections=300"},
                        dir_ / "postgres.log", serviceAccount());
    const std::string ping = "host=127.0.0.1 port=" + std::to_string(port_) + " user=korvela dbname=postgres";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        // While the server is starting up or recovering, it rejects connections and PQping does
        // not report OK. After a crash(), true therefore means that recovery is over.
        if (PQping(ping.c_str()) == PQPING_OK) return true;
        // A server that exited ends the wait early, and its pid is cleared because waitFor has
        // reaped it. After a timeout the pid is kept, so the destructor still stops the process.
        if (waitFor(pid_, 0ms) != -1) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void PostgresCluster::crash() {
    // SIGQUIT is PostgreSQL's immediate shutdown: every backend exits at once, no checkpoint.
    stopProcess(pid_, SIGQUIT);
}

PostgresCluster::~PostgresCluster() {
    stopProcess(pid_, SIGINT);  // fast shutdown: sessions are ended, the data is left consistent
    // The error code keeps remove_all from throwing out of the destructor. dir_ is empty when the
    // constructor gave up before making the folder.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string PostgresCluster::createDatabase() {
    // The process id and a counter keep names apart: process 4711 makes korvela_test_4711_0, then
    // korvela_test_4711_1.
    const std::string name = "korvela_test_" + std::to_string(getpid()) + "_" + std::to_string(databases_++);
    const std::string admin =
        "host=127.0.0.1 port=" + std::to_string(port_) + " user=korvela dbname=postgres";
    // Sent through the postgres database that initdb makes, since a connection must name one that
    // exists. A failure throws, so the string returned below names a database that was created.
    query(admin, "CREATE DATABASE " + name);
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=korvela dbname=" + name;
}

std::vector<std::vector<std::string>> PostgresCluster::query(const std::string& connection,
                                                             const std::string& sql) const {
    // Each call has a connection of its own, so temporary tables and session settings do not last
    // from one call to the next. The owning pointers free the result and then the connection, on a
    // throw as well.
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(connection.c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(conn.get()));
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(conn.get(), sql.c_str()), &PQclear);
    // PGRES_COMMAND_OK is the status of a statement that returns no rows, such as CREATE DATABASE;
    // it gives an empty list.
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw std::runtime_error(sql.substr(0, 60) + ": " + PQerrorMessage(conn.get()));
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        std::vector<std::string>& row = rows.emplace_back();
        // PQgetvalue gives an empty string for a NULL, so PQgetisnull has to be asked to tell the
        // two apart.
        for (int c = 0; c < PQnfields(r.get()); ++c)
            row.push_back(PQgetisnull(r.get(), i, c) ? "NULL" : PQgetvalue(r.get(), i, c));
    }
    return rows;
}

PostgresCluster& sharedPostgres() {
    // Built by the first call and destroyed at normal program exit, which stops the server and
    // removes its folder.
    static PostgresCluster cluster;
    return cluster;
}

NginxBalancer::NginxBalancer(const std::vector<int>& upstreamPorts) {
    const std::filesystem::path nginx = "/usr/sbin/nginx";
    if (!std::filesystem::exists(nginx)) {
        error_ = "no nginx at /usr/sbin/nginx (Debian package nginx)";
        return;
    }
    try {
        dir_ = serviceDir("nginx", Account{});
    } catch (const std::exception& e) {
        error_ = e.what();
        return;
    }
    port_ = freeLoopbackPort();
    std::string upstream;
    // One failed attempt makes nginx pass over that server for 2 s, so requests move to the others
    // soon after one goes down.
    for (int p : upstreamPorts)
        upstream += "        server 127.0.0.1:" + std::to_string(p) + " max_fails=1 fail_timeout=2s;\n";
    const std::string d = dir_.string();
    // The same shape as the deployment example in deploy/nginx.conf, with every path in the
    // folder. As root, nginx's workers drop to nobody by themselves.
    std::ofstream(dir_ / "nginx.conf") << "daemon off;\n"
                                       << "worker_processes 2;\n"
                                       << "pid " << d << "/nginx.pid;\n"
                                       << "error_log " << d << "/error.log warn;\n"
                                       << "events { worker_connections 1024; }\n"
                                       << "http {\n"
                                       << "    access_log off;\n"
                                       << "    client_body_temp_path " << d << "/body;\n"
                                       << "    proxy_temp_path " << d << "/proxy;\n"
                                       << "    fastcgi_temp_path " << d << "/fastcgi;\n"
                                       << "    uwsgi_temp_path " << d << "/uwsgi;\n"
                                       << "    scgi_temp_path " << d << "/scgi;\n"
                                       << "    upstream korvela {\n"
                                       << upstream << "        keepalive 64;\n"
                                       << "    }\n"
                                       << "    server {\n"
                                       << "        listen 127.0.0.1:" << port_ << ";\n"
                                       << "        client_max_body_size 1m;\n"
                                       << "        location / {\n"
                                       << "            proxy_pass http://korvela;\n"
                                       << "            proxy_http_version 1.1;\n"
                                       << "            proxy_set_header Connection \"\";\n"
                                       << "            proxy_next_upstream error timeout;\n"
                                       << "            proxy_connect_timeout 2s;\n"
                                       << "        }\n"
                                       << "    }\n"
                                       << "}\n";
    // The configuration is on disk by now, as the temporary stream closed at the end of its
    // statement. Its "daemon off" keeps nginx the forked child; a daemon would detach, and pid_
    // would name a process that has ended.
    pid_ = spawnService({nginx.string(), "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"},
                        dir_ / "nginx.log", Account{});
    if (!answersInTime(pid_, port_))
        error_ = "nginx did not start: " + readFile(dir_ / "nginx.log") + readFile(dir_ / "error.log");
}

NginxBalancer::~NginxBalancer() {
    stopProcess(pid_, SIGTERM);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

RedisServer::RedisServer() {
    const std::filesystem::path redis = "/usr/bin/redis-server";
    if (!std::filesystem::exists(redis)) {
        error_ = "no redis-server at /usr/bin/redis-server (Debian package redis-server)";
        return;
    }
    try {
        dir_ = serviceDir("redis", Account{});
    } catch (const std::exception& e) {
        error_ = e.what();
        return;
    }
    port_ = freeLoopbackPort();
    // --daemonize no keeps the server the forked child, which pid_ and the death signal rely on.
    pid_ = spawnService({redis.string(), "--port", std::to_string(port_), "--bind", "127.0.0.1", "--save", "",
                         "--appendonly", "no", "--dir", dir_.string(), "--daemonize", "no"},
                        dir_ / "redis.log", Account{});
    if (!answersInTime(pid_, port_)) error_ = "redis-server did not start: " + readFile(dir_ / "redis.log");
}

RedisServer::~RedisServer() {
    stopProcess(pid_, SIGTERM);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

}  // namespace kv::test
