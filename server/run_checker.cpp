/*
 * Runs a verifier program in a fenced child process and turns what it prints into an outcome.
 * checkRun and verifierVersion both go through runIsolated, which prepares the folder, pipes,
 * arguments and environment, forks, and has the child put up its fences before it executes the
 * program. The child reports the fences that held as one byte on a separate pipe. The parent then
 * feeds the input and collects the output in one poll loop, until the output ends or the deadline
 * passes, and reaps the child. In the child, no-new-privileges must come before Landlock and
 * seccomp.
 */
#include "run_checker.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

namespace kvs {
namespace {

// What the child managed to put in place, reported on its first byte of standard error... kept
// simple: a bit set the child writes to a pipe of its own before it runs the game.
enum Fence : unsigned char { fenceNetns = 1, fenceSeccomp = 2, fenceLandlock = 4 };

#if defined(__x86_64__)
constexpr unsigned auditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned auditArch = AUDIT_ARCH_AARCH64;
#else
// Zero marks an architecture the filter has no numbers for; refuseSockets then installs nothing
// and its fence bit stays clear.
constexpr unsigned auditArch = 0;
#endif

// Refuses socket() and socketpair() with EACCES, and kills a call made under another
// architecture's numbers (which would get past the check).
bool refuseSockets() {
    if (auditArch == 0) return false;
    // Jump offsets count the instructions skipped after the jump itself. A matching architecture
    // skips the first kill; on x86-64 a call number below 0x40000000 skips the second. A match on
    // socket skips 2 and a match on socketpair skips 1, and both land on the EACCES return, while
    // anything else falls through to ALLOW. Adding or removing an instruction near the end means
    // recounting these offsets. The two BPF_JA lines of the other branch jump by 0, so they do
    // nothing.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, auditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
#else
        BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0),
        BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socketpair, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // The kernel takes a filter from an unprivileged process only once no-new-privileges is set,
    // so runIsolated calls prctl first. The filter stays in force across execve.
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// A right named here is denied everywhere unless a rule grants it back. The rules below grant only
// landlockRead, so the write, create and remove rights are granted nowhere.
constexpr std::uint64_t landlockAll =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
    LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_SYM;
constexpr std::uint64_t landlockRead =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// Reading only beneath `readable` (null-ended), writing nowhere. Only system calls: this runs in
// the child between fork and exec.
bool landlock(const char* const* readable) {
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = landlockAll;
    // The attribute is zeroed beforehand, so a kernel that knows a shorter structure still accepts
    // it. A kernel without Landlock returns an error here, and the caller simply leaves the fence
    // bit clear.
    const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0) return false;
    for (const char* const* p = readable; *p; ++p) {
        const int dir = open(*p, O_PATH | O_CLOEXEC);
        // A path that does not exist on this system is skipped. Like a rule the kernel refuses,
        // that only leaves the child with less to read.
        if (dir < 0) continue;
        landlock_path_beneath_attr rule{};
        rule.allowed_access = landlockRead;
        rule.parent_fd = dir;
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        close(dir);
    }
    // Takes effect for files opened from here on; descriptors already open, such as the pipes and
    // /dev/null, keep working.
    const bool ok = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return ok;
}

// Sets the soft and the hard limit alike, so an unprivileged child cannot raise it again.
void limit(int resource, rlim_t value) {
    rlimit r{value, value};
    setrlimit(resource, &r);
}

struct ChildRun {
    // True once the fork succeeded, even if the program itself could not be executed; that shows
    // up as exit status 127.
    bool started = false;
    bool timedOut = false;
    // The raw status from waitpid, to be read with the WIF macros.
    int status = 0;
    std::string out;
    unsigned char fences = 0;
};

// Runs `argv` isolated, `input` on its standard input; its standard output comes back.
ChildRun runIsolated(const std::vector<std::string>& argv, const std::string& input,
                     const CheckLimits& limits, const std::filesystem::path& gameFolder) {
    ChildRun result;
    char folderTemplate[] = "/tmp/korvela-check-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder) return result;
    // Everything the child needs is made before the fork: after it, only system calls.
    std::vector<char*> args;
    // These pointers borrow from argv, which must stay alive until the child has executed the
    // program.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string home = std::string("HOME=") + folder;
    // The whole environment of the child: the server's own variables are not passed on.
    const char* env[] = {home.c_str(), "PATH=/usr/bin:/bin", "LC_ALL=C", "KORVELA_LOG_LEVEL=error", nullptr};
    const std::string game = gameFolder.string();
    const std::string shared = (gameFolder.parent_path() / "share" / "korvela").string();
    // "/proc/self" is opened in the child, so it is the child's own: its maps and its binary.
    const char* readable[] = {"/usr",       "/lib",       "/lib64",       "/etc", "/dev",
                              "/proc/self", game.c_str(), shared.c_str(), nullptr};
    int in[2], out[2], report[2];
    // Close-on-exec is set as the pipe is made, so a program started by another thread at that
    // moment does not keep an end of it open.
    if (pipe2(in, O_CLOEXEC) != 0) return result;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        return result;
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        return result;
    }
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(devNull >= 0 ? devNull : out[1], 2);
        // Descriptor 3 is filled last, because one of the originals copied above may itself sit
        // there. Everything from 4 up is then closed.
        dup2(report[1], 3);
        syscall(SYS_close_range, 4u, ~0u, 0u);
        if (chdir(folder) != 0) _exit(126);
        // Gathers a bit for each fence that went up. A refused namespace, Landlock ruleset or
        // filter does not stop the run; it only leaves its bit clear.
        unsigned char fences = 0;
        // A network of its own: nothing but a loopback that is down.
        if (unshare(CLONE_NEWNET) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) fences |= fenceNetns;
        limit(RLIMIT_CPU, static_cast<rlim_t>(limits.cpuSeconds));
#ifndef __SANITIZE_ADDRESS__
        // A sanitized build's checker is sanitized too, and its shadow memory reserves terabytes of
        // address space it never touches: there, the other limits and the wall clock bound it.
        limit(RLIMIT_AS, static_cast<rlim_t>(limits.addressSpaceBytes));
#endif
        limit(RLIMIT_NOFILE, static_cast<rlim_t>(limits.openFiles));
        limit(RLIMIT_FSIZE, static_cast<rlim_t>(limits.fileBytes));
        limit(RLIMIT_CORE, 0);
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(126);
        if (landlock(readable)) fences |= fenceLandlock;
        if (refuseSockets()) fences |= fenceSeccomp;
        // Reported before execve, and descriptor 3 is closed right after, because the copy made by
        // dup2 is not close-on-exec and the program would inherit it.
        if (write(3, &fences, 1) != 1) _exit(126);
        close(3);
        execve(args[0], args.data(), const_cast<char* const*>(env));
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the server, and checkRun reads 127 as a checker that never ran.
        _exit(127);
    }
    // The parent must drop the child's ends: while it held a write end itself, the reads of the
    // report and of the output would never see their end.
    close(in[0]);
    close(out[1]);
    close(report[1]);
    if (devNull >= 0) close(devNull);
    if (pid < 0) {
        close(in[1]), close(out[0]), close(report[0]);
        std::filesystem::remove_all(folder);
        return result;
    }
    result.started = true;
    // Waits until the child has put up its fences; if the child exits first, the read returns 0
    // and no fence is claimed.
    if (read(report[0], &result.fences, 1) != 1) result.fences = 0;
    close(report[0]);
    // A blocking write of a large input could stall past the deadline, or deadlock with a child
    // that is itself blocked on a full output pipe.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    int writeFd = in[1];
    if (input.empty()) close(writeFd), writeFd = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.wallSeconds);
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so 0.4 ms left counts as 0 and ends the run as timed out.
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {writeFd, POLLOUT, 0}};
        const int n = poll(fds, writeFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (writeFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = write(writeFd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            // An error other than EAGAIN gives up on the rest of the input; marking it as written
            // closes the pipe, while the output is still collected.
            if (w < 0 && errno != EAGAIN) written = input.size();
            if (written >= input.size()) close(writeFd), writeFd = -1;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t r = read(out[0], buf, sizeof buf);
            if (r <= 0) break;
            // Output past the cap is read and dropped, so the child never blocks on a full pipe. A
            // last chunk may overshoot: 65535 bytes held plus 4096 read makes 69631.
            if (result.out.size() < 65536) result.out.append(buf, static_cast<std::size_t>(r));
        }
    }
    if (writeFd >= 0) close(writeFd);
    close(out[0]);
    // The child has not been reaped yet, so its pid cannot have passed to another process.
    if (result.timedOut) kill(pid, SIGKILL);
    while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    std::error_code ec;
    // The error_code form does not throw on a failed removal, so the result is still returned.
    std::filesystem::remove_all(folder, ec);
    return result;
}

// Bits 1 and 4 (5 together) give "network namespace, read-only system and game folders (Landlock),
// own empty folder, rlimits".
std::string fencesText(unsigned char fences) {
    std::string t;
    if (fences & fenceNetns) t += "network namespace, ";
    if (fences & fenceSeccomp) t += "no sockets (seccomp), ";
    if (fences & fenceLandlock) t += "read-only system and game folders (Landlock), ";
    return t + "own empty folder, rlimits";
}

}  // namespace

CheckOutcome checkRun(const std::filesystem::path& verifier, const std::string& run,
                      const CheckLimits& limits) {
    CheckOutcome outcome;
    const ChildRun child =
        runIsolated({verifier.string(), "--verify-run"}, run, limits, verifier.parent_path());
    outcome.isolation = fencesText(child.fences);
    if (!child.started) {
        outcome.message = "the checker could not be started";
        return outcome;
    }
    // Tested before the output is parsed, so an answer printed by a child that then hung does not
    // count.
    if (child.timedOut) {
        outcome.ran = true;
        outcome.error = "check_failed";
        outcome.message = "the replay ran past its time";
        return outcome;
    }
    // Parsing without exceptions: empty, cut-off or malformed output gives a discarded value,
    // which is not an object.
    const nlohmann::json answer = nlohmann::json::parse(child.out, nullptr, false);
    if (!answer.is_object()) {
        // Killed by a limit (CPU, memory) or crashed: the run could not be replayed.
        outcome.ran =
            WIFSIGNALED(child.status) || (WIFEXITED(child.status) && WEXITSTATUS(child.status) != 127);
        outcome.error = "check_failed";
        outcome.message = WIFSIGNALED(child.status)
                              ? "the replay was stopped by signal " + std::to_string(WTERMSIG(child.status))
                              : "the replay gave no answer";
        return outcome;
    }
    outcome.ran = true;
    if (answer.contains("distance") && answer["distance"].is_number_integer()) {
        outcome.distance = answer["distance"].get<std::int64_t>();
    } else {
        // An object without an integer distance is a refusal: {"error":"invalid_recording"} keeps
        // that code with an empty message, and {} becomes check_failed.
        outcome.error = answer.value("error", "check_failed");
        outcome.message = answer.value("message", "");
    }
    return outcome;
}

// Output of "korvela 1.4\n" gives "1.4". A program that failed to start or printed something else
// lacks the prefix, so the answer is empty.
std::string verifierVersion(const std::filesystem::path& verifier) {
    CheckLimits quick;
    quick.wallSeconds = 20;
    const ChildRun child = runIsolated({verifier.string(), "--version"}, "", quick, verifier.parent_path());
    const std::string prefix = "korvela ";
    if (child.out.rfind(prefix, 0) != 0) return {};
    std::string v = child.out.substr(prefix.size());
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ')) v.pop_back();
    return v;
}

}  // namespace kvs
