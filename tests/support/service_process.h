#pragma once
// Outside services that the back-end's tests and benchmarks run for themselves: a throwaway
// PostgreSQL cluster, an nginx load balancer and a Redis server (the benchmarks' reference for
// sorted-set work), each in a temporary folder of its own that goes with the object.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kv::test {

// A loopback port that was free a moment ago, for a service that cannot pick its own.
int freeLoopbackPort();

// PostgreSQL refuses to run as root, so when the tests do, the cluster runs as `nobody`.
class PostgresCluster {
public:
    // initdb and start on a free loopback port; `ok()` says whether it came up, `error()` why not.
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    int port() const { return port_; }

    // A new, empty database; returns its libpq connection string.
    std::string createDatabase();
    // Rows of a query as text, NULL as "NULL"; an error throws std::runtime_error.
    std::vector<std::vector<std::string>> query(const std::string& connection, const std::string& sql) const;

    // Stops the server at once, as a crash would (no shutdown checkpoint); `start()` brings it
    // back on the same port with the same data and says whether it came up.
    void crash();
    bool start();

private:
    std::filesystem::path dir_;
    std::filesystem::path bin_;
    std::string error_;
    int port_ = 0;
    pid_t pid_ = -1;
    int databases_ = 0;
};

// One cluster for the whole test program, started on first use.
PostgresCluster& sharedPostgres();

// nginx balancing loopback HTTP over `upstreamPorts`, listening on a free loopback port.
class NginxBalancer {
public:
    explicit NginxBalancer(const std::vector<int>& upstreamPorts);
    ~NginxBalancer();
    NginxBalancer(const NginxBalancer&) = delete;
    NginxBalancer& operator=(const NginxBalancer&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    int port() const { return port_; }

private:
    std::filesystem::path dir_;
    std::string error_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A Redis server on a free loopback port, keeping nothing on disk.
class RedisServer {
public:
    RedisServer();
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    std::filesystem::path dir_;
    std::string error_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace kv::test
