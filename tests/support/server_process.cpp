/*
 * Runs the korvela-server binary as a child process and gives tests a handle on it. The
 * constructor forks the server with its standard output on a pipe and its standard error in a
 * file, then reads the pipe until the first line gives the port; a port of 0 means it did not come
 * up. stop() and kill() both signal the child, reap it and clear the pid, so a later call, or the
 * destructor, finds nothing left to do. runServerToEnd() uses the same fork and wait for a run
 * that ends by itself.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "support/run_game.h"

namespace kv::test {
namespace {

// args[0] must be a path, since execv does not search PATH. An outFd below 0 leaves the child the
// test's own standard output.
pid_t spawn(const std::vector<std::string>& args, int outFd, const std::filesystem::path& errFile) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (outFd >= 0) dup2(outFd, 1);
        const int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(errFd, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and buffered output copied from the test program, which
        // exit would run a second time.
        _exit(127);
    }
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A death by signal is coded as shells do it: SIGKILL, number 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ServerProcess::ServerProcess(std::filesystem::path dataDir, std::vector<std::string> extraArgs)
    : dataDir_(std::move(dataDir)) {
    std::vector<std::string> args = {KORVELA_SERVER_BINARY, "--listen", "127.0.0.1:0"};
    if (dataDir_.empty()) {
        // The store is named in `extraArgs` (--postgres); the server's messages still need a home.
        dataDir_ = freshDir("server-log");
    } else {
        args.insert(args.end(), {"--data-dir", dataDir_.string()});
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = spawn(args, out[1], dataDir_ / "server-stderr.txt");
    // With this copy of the write end open, a server that dies early would give no end of file and
    // the loop would run to its deadline.
    close(out[1]);
    // The first line says where it listens; give it a few seconds on a slow machine.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // Waking every 100 ms lets the loop look at the deadline while the server prints nothing.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    const std::string marker = "listening on http://127.0.0.1:";
    const std::size_t at = line.find(marker);
    // atoi stops at the first character that is no digit, so "...127.0.0.1:41873" and a line break
    // give 41873.
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + marker.size());
}

std::string ServerProcess::errors() const {
    std::ifstream in(dataDir_ / "server-stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ServerProcess::~ServerProcess() {
    stop();
}

int ServerProcess::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const int code = waitExit(pid_);
    pid_ = -1;
    port_ = 0;
    return code;
}

void ServerProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitExit(pid_);
    pid_ = -1;
    port_ = 0;
}

std::vector<std::string> idKeyArgs() {
    // Written once per test program, so servers started one after another hash with the same key.
    static const std::filesystem::path file =
        writeFile("custom-id.key", "test key of the custom-id hash, 32 bytes or more\n");
    return {"--id-key-file", file.string()};
}

ServerRun runServerToEnd(const std::vector<std::string>& args) {
    std::vector<std::string> all = {KORVELA_SERVER_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    const std::filesystem::path errFile = freshDir("server-stderr") / "err.txt";
    const int devNull = open("/dev/null", O_WRONLY);
    ServerRun run;
    const pid_t pid = spawn(all, devNull, errFile);
    close(devNull);
    run.exitCode = waitExit(pid);
    std::ifstream in(errFile);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
}

std::filesystem::path trustingConfig() {
    return writeFile("statistics.json", R"({"statistics": [
        {"name": "TarmishWeeklyLeaderBoard", "aggregation": "max", "reset": "weekly", "runs": "trusted"}]})");
}

}  // namespace kv::test
