#include "support/run_game.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kv::test {
namespace {

std::string slurp(int fd) {
    std::string s;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// Everything one test process makes, in one folder that goes when the process ends, a failed test's
// process too. A process that died on a signal leaves its folder behind: the next test process
// removes the folders of processes that are gone.
class ProcessTempDir {
public:
    ProcessTempDir() {
        const char* tmp = std::getenv("TMPDIR");
        const std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
        const std::filesystem::path parent = base / ("korvela-tests-" + std::to_string(getuid()));
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const long pid = std::strtol(name.c_str(), nullptr, 10);
            if (pid > 0 && pid != getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(entry.path(), ec);
        }
        dir_ = parent / std::to_string(getpid());
        std::filesystem::remove_all(dir_, ec);
        // Another process may take the shared parent away in between, when it leaves it empty.
        for (int attempt = 0; attempt < 3 && !std::filesystem::is_directory(dir_); ++attempt)
            std::filesystem::create_directories(dir_, ec);
        if (!std::filesystem::is_directory(dir_))
            throw std::runtime_error("cannot make the test folder " + dir_.string() + ": " + ec.message());
    }
    ~ProcessTempDir() {
        // A forked child that ends through exit() must not take its parent's folder with it.
        if (getpid() != owner_) return;
        std::error_code ec;
        // Undo any permission a test took away, so everything can go.
        for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
        std::filesystem::remove(dir_.parent_path(), ec);  // only when no other process uses it
    }
    ProcessTempDir(const ProcessTempDir&) = delete;
    ProcessTempDir& operator=(const ProcessTempDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
    pid_t owner_ = getpid();
};

}  // namespace

std::filesystem::path freshDir(const std::string& hint) {
    static ProcessTempDir root;
    static std::atomic<int> counter{0};
    std::filesystem::path dir = root.path() / (hint + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path writeFile(const std::string& name, const std::string& text) {
    std::filesystem::path p = freshDir("file") / name;
    std::ofstream(p) << text;
    return p;
}

GameRun runGame(const std::vector<std::string>& args, bool dumpState, const GameEnv& env) {
    return runGameBinary(KORVELA_BINARY, args, dumpState, env);
}

GameRun runGameBinary(const std::filesystem::path& binary, const std::vector<std::string>& args,
                      bool dumpState, const GameEnv& env) {
    GameRun run;
    // No back-end unless the test names one (a later --server wins): a closed port answers at once,
    // and a server someone runs on the default port never sees test runs.
    std::vector<std::string> all = {binary.string(), "--server", "http://127.0.0.1:1"};
    all.insert(all.end(), args.begin(), args.end());
    if (dumpState) {
        all.push_back("--dump-state");
        all.push_back("-");
    }
    // The child's environment, built before the fork: the child only calls exec.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = std::find(env.unset.begin(), env.unset.end(), name) != env.unset.end();
        for (const auto& [key, value] : env.set) dropped = dropped || key == name;
        if (!dropped) environment.push_back(entry);
    }
    for (const auto& [key, value] : env.set) environment.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Standard error goes to a file: a pipe could fill up while we wait on standard output.
    const std::filesystem::path errFile = freshDir("stderr") / "err.txt";
    int outPipe[2];
    if (pipe(outPipe) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        close(outPipe[0]);
        close(outPipe[1]);
        const int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(errFd, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    run.out = slurp(outPipe[0]);
    close(outPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream e(errFile);
    run.err.assign(std::istreambuf_iterator<char>(e), {});
    if (dumpState) run.state = nlohmann::json::parse(run.out, nullptr, false);
    return run;
}

}  // namespace kv::test
