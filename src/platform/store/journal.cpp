/*
 * Turns changes into self-checking binary records, appends them to a file one write at a time, and
 * reads them back after a kill. open() either takes ownership through a lock held as long as the
 * descriptor and hands back the leftover records, or keeps a descriptor for one readBesideOwner()
 * call. From then on size_ marks the end of the last whole record: append() moves it forward or
 * cuts the file back to it, and emptyIfHeld() returns it to zero. When such a cut fails, usable_
 * goes false and append() refuses until the journal has been emptied.
 */
#include "platform/store/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/core/checksum.h"
#include "platform/core/log.h"
#include "platform/store/store_files.h"

namespace kv::store {

namespace {

// Copies the value's bytes in the machine's own order, so a journal reads back only where the byte
// order is the same.
template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

// Copying avoids a misaligned read, since fields follow keys of any length. When too few bytes
// remain, both `in` and `*value` stay as they were.
template <typename T>
bool take(std::string_view& in, T* value) {
    if (in.size() < sizeof *value) return false;
    std::memcpy(value, in.data(), sizeof *value);
    in.remove_prefix(sizeof *value);
    return true;
}

}  // namespace

std::string encodeRecord(const Change& c) {
    std::string rec;
    rec.reserve(4 + 1 + 4 + c.key.size() + 4 + c.text.size() + 8);
    // The body length leaves out itself and the checksum. SetInt with the key "gems" has a body of
    // 1 + 4 + 4 + 4 = 13 bytes and a record of 4 + 13 + 8 = 25.
    put<std::uint32_t>(rec, 0);  // length, set below
    put(rec, static_cast<std::uint8_t>(c.kind));
    put(rec, static_cast<std::uint32_t>(c.key.size()));
    rec += c.key;
    if (c.kind == ChangeKind::SetInt) put(rec, c.intValue);
    if (c.kind == ChangeKind::SetFloat) put(rec, c.floatValue);
    if (c.kind == ChangeKind::SetString) rec += c.text;
    const auto body = static_cast<std::uint32_t>(rec.size() - 4);
    std::memcpy(rec.data(), &body, sizeof body);
    put(rec, checksum64(rec));
    return rec;
}

size_t decodeRecords(std::string_view bytes, std::vector<Change>* out) {
    size_t sound = 0;
    for (;;) {
        std::string_view in = bytes.substr(sound);
        std::uint32_t body = 0;
        // Summed in 64 bits, so a damaged length near the u32 maximum cannot wrap around and pass
        // the check.
        if (!take(in, &body) || in.size() < std::uint64_t{body} + 8) return sound;
        const size_t total = 4 + size_t{body} + 8;
        std::uint64_t sum = 0;
        std::string_view tail = bytes.substr(sound + 4 + body, 8);
        take(tail, &sum);
        if (sum != checksum64(bytes.substr(sound, 4 + size_t{body}))) return sound;
        std::string_view b = in.substr(0, body);
        std::uint8_t kind = 0;
        std::uint32_t keySize = 0;
        if (!take(b, &kind) || !take(b, &keySize) || b.size() < keySize) return sound;
        Change c;
        c.kind = static_cast<ChangeKind>(kind);
        c.key.assign(b.substr(0, keySize));
        b.remove_prefix(keySize);
        // Stays false for a kind outside the enum, which ends the reading there just as leftover
        // bytes after a fixed-size value do.
        bool ok = false;
        switch (c.kind) {
            case ChangeKind::SetInt:
                ok = take(b, &c.intValue) && b.empty();
                break;
            case ChangeKind::SetFloat:
                ok = take(b, &c.floatValue) && b.empty();
                break;
            case ChangeKind::SetString:
                c.text.assign(b);
                ok = true;
                break;
            case ChangeKind::Delete:
            case ChangeKind::DeleteAll:
                ok = b.empty();
                break;
        }
        if (!ok) return sound;
        out->push_back(std::move(c));
        sound += total;
    }
}

bool readWhole(int fd, std::string* bytes) {
    bytes->clear();
    char buffer[65536];
    for (;;) {
        // Reads at an explicit offset, so the descriptor's own position is neither used nor moved.
        ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes->size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes->append(buffer, static_cast<size_t>(n));
    }
}

bool lockJournal(int fd, short type, bool wait) {
    // Zeroed start and length mean the whole file, however far it grows; open file description
    // locks also require the zero l_pid.
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0) return true;
        if (errno != EINTR) return false;
    }
}

Journal::~Journal() {
    if (fd_ >= 0) ::close(fd_);
    if (othersFd_ >= 0) ::close(othersFd_);
}

Journal::Opened Journal::open(const std::filesystem::path& path, std::string name, bool sayIfUnopenable,
                              std::vector<Change>* left) {
    path_ = path;
    name_ = std::move(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (sayIfUnopenable) {
            log::warning(name_ + ": cannot open its journal " + quoted(path) + " (" + std::strerror(errno) +
                         "); every write is committed before it returns");
        }
        return Opened::Unusable;
    }
    // Held until the descriptor closes. On a local Linux file system flock() and the range locks
    // of lockJournal() ignore each other, so this standing lock does not keep readBesideOwner()
    // out.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        log::warning(name_ + ": is open elsewhere, which keeps its journal " + quoted(path) +
                     "; every write is committed before it returns");
        othersFd_ = fd;
        return Opened::HeldElsewhere;
    }
    std::string bytes;
    if (!readWhole(fd, &bytes)) {
        log::error(name_ + ": cannot read its journal " + quoted(path) + " (" + std::strerror(errno) +
                   "); left it in place, every write is committed before it returns");
        ::close(fd);
        return Opened::Unusable;
    }
    const size_t sound = decodeRecords(bytes, left);
    if (sound < bytes.size()) {
        log::warning(name_ + ": the last record of its journal " + quoted(path) +
                     " was cut short and is left out");
    }
    fd_ = fd;
    size_ = sound;
    // A cut-short record must go, or the records appended after it could never be read back.
    if (sound < bytes.size() && ::ftruncate(fd, static_cast<off_t>(sound)) != 0) usable_ = false;
    return Opened::Owned;
}

std::vector<Change> Journal::readBesideOwner(const std::function<void()>& loadDatabase) {
    const bool locked = lockJournal(othersFd_, F_RDLCK, true);
    // The database must come first. Were the journal read while it ended at gems=5, and gems=6
    // committed before the load, the replay would put 5 back over 6.
    loadDatabase();
    std::string bytes;
    std::vector<Change> waiting;
    if (locked && readWhole(othersFd_, &bytes)) {
        decodeRecords(bytes, &waiting);
    } else {
        log::warning(name_ + ": cannot read the journal " + quoted(path_) + " of the store open elsewhere (" +
                     std::strerror(errno) + "); its latest changes may be missing here");
    }
    ::close(othersFd_);  // lets go of the read lock
    othersFd_ = -1;
    return waiting;
}

bool Journal::append(const std::string& rec) {
    if (fd_ < 0 || !usable_) return false;
    ssize_t n;
    do {
        // EINTR means nothing was written, so the retry cannot leave a record twice.
        n = ::write(fd_, rec.data(), rec.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(rec.size())) {
        size_ += rec.size();
        // A later failure, after writes have worked again, gets its own log line.
        warned_ = false;
        return true;
    }
    // A short write sets no errno, so it is reported as a full disk. With size_ at 50 and 10 of 25
    // bytes written, the file is cut from 60 back to 50.
    const int err = n < 0 ? errno : ENOSPC;
    // Part of a record would hide every record after it from a replay.
    if (n > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) usable_ = false;
    if (!warned_) {
        warned_ = true;
        log::warning(name_ + ": cannot add to its journal " + quoted(path_) + " (" + std::strerror(err) +
                     "); committing writes before they return");
    }
    return false;
}

void Journal::emptyIfHeld(bool waitForReaders) {
    // An empty journal still goes on when usable_ is false, because a cut-short record may remain
    // in the file.
    if (fd_ < 0 || (size_ == 0 && usable_)) return;
    // (A file system without such locks has no reader to wait for: the journal is emptied anyway.)
    if (!lockJournal(fd_, F_WRLCK, waitForReaders) && (errno == EAGAIN || errno == EACCES)) return;
    // Emptying also removes any partial record, so appends may resume. If it fails, size_ stays
    // and the next call tries again.
    if (::ftruncate(fd_, 0) == 0) {
        size_ = 0;
        usable_ = true;
    }
    // The descriptor stays open, so without this the write lock would remain and block readers.
    lockJournal(fd_, F_UNLCK, false);
}

void Journal::sync() {
    if (fd_ >= 0) ::fdatasync(fd_);
}

}  // namespace kv::store
