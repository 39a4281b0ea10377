/*
 * Names, checks, renames and syncs the files around a database, giving failures back as errno
 * values or an empty result. moveAside() ties the helpers together: withSuffix() and pathExists()
 * find a free set of names, renameNoReplace() moves the files one by one, and fsyncPath() on
 * parentOf() makes the new directory entries last. The helpers share no state but the disk itself.
 */
#include "platform/store/store_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace kv::store {

std::string quoted(const fs::path& file) {
    std::string text = file.string();
    text.insert(text.begin(), '\'');
    text.push_back('\'');
    return text;
}

fs::path withSuffix(const fs::path& file, std::string_view suffix) {
    fs::path result = file;
    result += std::string(suffix);
    return result;
}

bool pathExists(const fs::path& p) {
    std::error_code ec;
    // symlink_status() does not follow links, so a dangling symlink still counts as an existing
    // path.
    return fs::exists(fs::symlink_status(p, ec));
}

bool holdsPendingChanges(const fs::path& file) {
    std::error_code ec;
    const fs::path journal = withSuffix(file, kPendingSuffix);
    // A size that cannot be read counts as pending: file_size() then returns uintmax_t(-1), which
    // is not 0.
    return pathExists(journal) && (fs::file_size(journal, ec) != 0 || ec);
}

int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system cannot do it atomically; the store is used from one thread, so check first.
    if (pathExists(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int fsyncPath(const fs::path& p, int flags) {
    int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    // errno is taken before close(), which may overwrite it.
    int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

fs::path parentOf(const fs::path& file) {
    fs::path dir = file.parent_path();
    // A bare name such as store.db has an empty parent, which open() would refuse.
    return dir.empty() ? fs::path(".") : dir;
}

std::optional<fs::path> moveAside(const fs::path& file, bool withMain, std::string* why) {
    for (int n = 1; n < 10000; ++n) {
        fs::path aside = withSuffix(file, ".broken-" + std::to_string(n));
        // A leftover store.db.broken-1-wal alone is enough to move on to n = 2, so the files of
        // two moves never mix.
        if (pathExists(aside) || pathExists(withSuffix(aside, "-wal")) ||
            pathExists(withSuffix(aside, "-shm")) || pathExists(withSuffix(aside, kPendingSuffix))) {
            continue;
        }
        if (withMain) {
            int err = renameNoReplace(file, aside);
            if (err == EEXIST) continue;
            if (err != 0) {
                *why = std::strerror(err);
                return std::nullopt;
            }
        }
        for (const char* suffix : {"-wal", "-shm", kPendingSuffix}) {
            fs::path companion = withSuffix(file, suffix);
            if (!pathExists(companion)) continue;
            if (int err = renameNoReplace(companion, withSuffix(aside, suffix)); err != 0) {
                *why = std::string("cannot move ") + quoted(companion) + " (" + std::strerror(err) + ")";
                return std::nullopt;
            }
        }
        // Without this sync a power loss could undo the renames; a failure of it is not reported.
        fsyncPath(parentOf(file), O_RDONLY | O_DIRECTORY);
        return aside;
    }
    *why = "no free name to move it to";
    return std::nullopt;
}

}  // namespace kv::store
