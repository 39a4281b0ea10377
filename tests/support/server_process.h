#pragma once
// A real korvela-server in a child process on a free loopback port, for tests and benchmarks.
// Stopped (and its data folder kept for a restart) when the object goes.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kv::test {

class ServerProcess {
public:
    // Starts the server on 127.0.0.1 with a port the system picks, its database in `dataDir`
    // (none: `extraArgs` name the store); `extraArgs` go after. Waits until it listens; `ok()` says whether
    // it came up.
    explicit ServerProcess(std::filesystem::path dataDir, std::vector<std::string> extraArgs = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // The server's process, for tests that look at it or limit it from outside.
    pid_t pid() const { return pid_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    // What the server wrote to its standard error so far.
    std::string errors() const;

    // SIGTERM and wait: a clean shutdown. Returns the exit code.
    int stop();
    // SIGKILL: the process dies wherever it is.
    void kill();

private:
    std::filesystem::path dataDir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A server on PostgreSQL needs the key it hashes custom ids with; the processes of one test share
// this one ("--id-key-file", file).
std::vector<std::string> idKeyArgs();

// A statistics config whose weekly board takes posted numbers and runs on trust (the shipped one
// counts only verified runs): for tests of the client's own posts of the statistic.
std::filesystem::path trustingConfig();

// Runs korvela-server with `args` to its end (for option checks); returns the exit code and
// standard error.
struct ServerRun {
    int exitCode = -1;
    std::string err;
};
ServerRun runServerToEnd(const std::vector<std::string>& args);

}  // namespace kv::test
