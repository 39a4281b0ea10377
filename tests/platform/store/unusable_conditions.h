#pragma once
// Real conditions that make a sound store unusable for a while, for the store's tests: a small tmpfs
// (full, or read-only), immutable files and folders, and another process holding the write lock.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kv::storetest {

namespace fs = std::filesystem;

// A small tmpfs over a folder, for one test.
class TmpfsMount {
public:
    TmpfsMount(const fs::path& at, std::string options) : at_(at), options_(std::move(options)) {
        if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options_.c_str()) != 0) {
            error_ = std::string("cannot mount a tmpfs (") + std::strerror(errno) + ")";
        }
    }
    ~TmpfsMount() {
        if (error_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    const std::string& error() const { return error_; }
    bool setReadOnly(bool readOnly) {
        unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", at_.c_str(), "tmpfs", flags, options_.c_str()) == 0;
    }

private:
    fs::path at_;
    std::string options_;
    std::string error_;
};

// Sets or clears the immutable attribute (as `chattr +i` does): not even root may change the file,
// or create or remove files in the folder.
inline bool setImmutable(const fs::path& p, bool on) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Fills the file system under `folder` up to the last byte with `filler`.
inline void fillUp(const fs::path& filler) {
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + filler.string());
    std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

// A second process that takes and lets go of the store's write lock when told. It is started before the
// test opens any store, so it shares nothing of this process's SQLite state.
class LockHolder {
public:
    explicit LockHolder(const fs::path& file) {
        int toChild[2];
        int toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(toChild[1]);
            ::close(toParent[0]);
            serve(file, toChild[0], toParent[1]);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        commands_ = toChild[1];
        answers_ = toParent[0];
    }
    ~LockHolder() {
        if (pid_ <= 0) return;
        ::close(commands_);  // the child ends at the end of its input
        ::close(answers_);
        ::waitpid(pid_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool lock() { return ask('l'); }
    bool unlock() { return ask('u'); }

private:
    bool ask(char command) {
        char answer = 0;
        return pid_ > 0 && ::write(commands_, &command, 1) == 1 && ::read(answers_, &answer, 1) == 1 &&
               answer == 'y';
    }

    [[noreturn]] static void serve(const fs::path& file, int commands, int answers) {
        sqlite3* db = nullptr;
        for (char command; ::read(commands, &command, 1) == 1;) {
            if (!db) sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
            const char* sql = command == 'l' ? "BEGIN IMMEDIATE" : "ROLLBACK";
            char answer = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 'y' : 'n';
            if (::write(answers, &answer, 1) != 1) break;
        }
        sqlite3_close(db);
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int commands_ = -1;
    int answers_ = -1;
};

}  // namespace kv::storetest
