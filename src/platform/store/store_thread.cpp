#include "platform/store/store_thread.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/log.h"
#include "platform/core/printable.h"
#include "platform/store/journal.h"
#include "platform/store/store_files.h"

namespace kv {

using namespace store;

SettingsStoreImpl::SettingsStoreImpl(std::unique_ptr<Backend> backend) {
    if (backend->file.empty()) return;  // nothing to keep beyond this session: the map alone
    backend_ = std::move(backend);
    journal_ = withSuffix(backend_->file, kPendingSuffix);
    const int othersJournal = openJournal();
    if (othersJournal < 0) {
        loadValues(backend_->active());
    } else {
        loadBesideOwner(othersJournal);
    }
    onFile_ = writesGoToFile();
    thread_ = std::thread([this] { work(); });
}

SettingsStoreImpl::~SettingsStoreImpl() {
    if (!backend_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    backend_->saveBeforeClosing();
    std::lock_guard<std::mutex> lock(mutex_);
    emptyJournalIfDone(true);
    if (journalFd_ >= 0) ::close(journalFd_);
}

const Stored* SettingsStoreImpl::find(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

void SettingsStoreImpl::record(Change change) {
    remember(change);
    if (!backend_) return;
    // (A record's length field is 32 bits; values anywhere near that are committed directly.)
    std::string rec;
    if (onFile_.load(std::memory_order_relaxed) && change.key.size() + change.text.size() < (1u << 30))
        rec = encodeRecord(change);
    std::unique_lock<std::mutex> lock(mutex_);
    const bool journalled = !rec.empty() && append(rec);
    const std::uint64_t ticket = enqueue(Task::Apply, std::move(change));
    if (!journalled) {
        waitFor(lock, ticket);
        return;
    }
    // Woken after the lock is let go, so the thread does not wake only to wait for it.
    lock.unlock();
    wake_.notify_one();
}

void SettingsStoreImpl::flush() {
    if (!backend_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    waitFor(lock, enqueue(Task::Flush, {}));
}

size_t SettingsStoreImpl::unsavedChanges() {
    if (!backend_) return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    waitFor(lock, enqueue(Task::Count, {}));
    return counted_;
}

const fs::path& SettingsStoreImpl::file() {
    static const fs::path none;
    if (!backend_) return none;
    std::unique_lock<std::mutex> lock(mutex_);
    waitFor(lock, queued_);  // the thread may have had to let go of the file
    return backend_->file;
}

void SettingsStoreImpl::remember(const Change& c) {
    switch (c.kind) {
        case ChangeKind::Delete: {
            auto it = values_.find(c.key);
            if (it != values_.end()) values_.erase(it);
            return;
        }
        case ChangeKind::DeleteAll:
            values_.clear();
            return;
        default:
            break;
    }
    auto it = values_.find(c.key);
    if (it == values_.end()) it = values_.emplace(c.key, Stored{}).first;
    Stored& v = it->second;
    v.readable = true;
    v.type = c.kind == ChangeKind::SetInt     ? SettingType::Int
             : c.kind == ChangeKind::SetFloat ? SettingType::Float
                                              : SettingType::String;
    v.intValue = c.intValue;
    v.floatValue = c.floatValue;
    v.text = c.text;
}

void SettingsStoreImpl::loadValues(Connection& c) {
    std::vector<std::string> unreadable;
    int rc = c.eachRow([&](std::string_view key, const char* type, sqlite3_stmt* s) {
        Stored v;
        if (auto i = intFrom(type, s, 2)) {
            v.intValue = *i;
        } else if (auto f = floatFrom(type, s, 2)) {
            v.type = SettingType::Float;
            v.floatValue = *f;
        } else if (auto t = stringFrom(type, s, 2)) {
            v.type = SettingType::String;
            v.text = std::move(*t);
        } else {
            v.readable = false;
            unreadable.push_back("'" + printable(key) + "' (" + printable(type) + ")");
        }
        values_.emplace(std::string(key), std::move(v));
        return SQLITE_OK;
    });
    if (rc != SQLITE_OK) backend_->logFailure("read its settings", std::nullopt, c.message(rc));
    if (!unreadable.empty()) {
        // Named once at the start: the getters answer these keys with the caller's default.
        constexpr std::size_t named = 8;
        std::string line = "settings store " + backend_->label + ": " + std::to_string(unreadable.size()) +
                           (unreadable.size() == 1 ? " value cannot be read" : " values cannot be read") +
                           " (an int beyond 32 bits, or a type and value that do not match); read as "
                           "their defaults:";
        for (std::size_t i = 0; i < unreadable.size() && i < named; ++i) line += " " + unreadable[i];
        if (unreadable.size() > named) line += " and " + std::to_string(unreadable.size() - named) + " more";
        log::warning(line);
    }
}

int SettingsStoreImpl::openJournal() {
    const fs::path& path = journal_;
    const std::string name = "settings store " + backend_->label;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (writesGoToFile()) {
            log::warning(name + ": cannot open its journal " + quoted(path) + " (" + std::strerror(errno) +
                         "); every write is committed before it returns");
        }
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        log::warning(name + ": is open elsewhere, which keeps its journal " + quoted(path) +
                     "; every write is committed before it returns");
        return fd;
    }
    std::string bytes;
    if (!readWhole(fd, &bytes)) {
        log::error(name + ": cannot read its journal " + quoted(path) + " (" + std::strerror(errno) +
                   "); left it in place, every write is committed before it returns");
        ::close(fd);
        return -1;
    }
    std::vector<Change> replayed;
    const size_t sound = decodeRecords(bytes, &replayed);
    if (sound < bytes.size()) {
        log::warning(name + ": the last record of its journal " + quoted(path) +
                     " was cut short and is left out");
    }
    if (!replayed.empty()) {
        std::vector<const Change*> run;
        for (const Change& c : replayed) run.push_back(&c);
        applyAll(*backend_, run);
        log::info(name + ": committed " + changes(replayed.size()) + " left in its journal");
    }
    journalFd_ = fd;
    journalSize_ = sound;
    // A cut-short record must go, or the records appended after it could never be read back.
    if (sound < bytes.size() && ::ftruncate(fd, static_cast<off_t>(sound)) != 0) journalUsable_ = false;
    if (sound < bytes.size() || !replayed.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        emptyJournalIfDone(true);
    }
    return -1;
}

void SettingsStoreImpl::loadBesideOwner(int fd) {
    const bool locked = lockJournal(fd, F_RDLCK, true);
    loadValues(backend_->active());
    std::string bytes;
    std::vector<Change> waiting;
    if (locked && readWhole(fd, &bytes)) {
        decodeRecords(bytes, &waiting);
    } else {
        log::warning("settings store " + backend_->label + ": cannot read the journal " + quoted(journal_) +
                     " of the store open elsewhere (" + std::strerror(errno) +
                     "); its latest changes may be missing here");
    }
    ::close(fd);  // lets go of the read lock
    for (const Change& c : waiting) remember(c);
}

bool SettingsStoreImpl::append(const std::string& rec) {
    if (journalFd_ < 0 || !journalUsable_) return false;
    ssize_t n;
    do {
        n = ::write(journalFd_, rec.data(), rec.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(rec.size())) {
        journalSize_ += rec.size();
        journalWarned_ = false;
        return true;
    }
    const int err = n < 0 ? errno : ENOSPC;
    // Part of a record would hide every record after it from a replay.
    if (n > 0 && ::ftruncate(journalFd_, static_cast<off_t>(journalSize_)) != 0) journalUsable_ = false;
    if (!journalWarned_) {
        journalWarned_ = true;
        log::warning("settings store " + backend_->label + ": cannot add to its journal " + quoted(journal_) +
                     " (" + std::strerror(err) + "); committing writes before they return");
    }
    return false;
}

std::uint64_t SettingsStoreImpl::enqueue(Task task, Change change) {
    queue_.push_back(Queued{task, std::move(change)});
    return ++queued_;
}

void SettingsStoreImpl::waitFor(std::unique_lock<std::mutex>& lock, std::uint64_t ticket) {
    wake_.notify_one();
    done_.wait(lock, [&] { return completed_ >= ticket; });
}

void SettingsStoreImpl::emptyJournalIfDone(bool waitForReaders) {
    if (journalFd_ < 0 || !queue_.empty() || !writesGoToFile()) return;
    if (journalSize_ == 0 && journalUsable_) return;
    // (A file system without such locks has no reader to wait for: the journal is emptied anyway.)
    if (!lockJournal(journalFd_, F_WRLCK, waitForReaders) && (errno == EAGAIN || errno == EACCES)) return;
    if (::ftruncate(journalFd_, 0) == 0) {
        journalSize_ = 0;
        journalUsable_ = true;
    }
    lockJournal(journalFd_, F_UNLCK, false);
}

void SettingsStoreImpl::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stop_) return;
            if (!onFile_ && !backend_->file.empty()) {
                if (!wake_.wait_for(lock, kRetryInterval, [&] { return stop_ || !queue_.empty(); })) {
                    lock.unlock();
                    backend_->retryIfDue(false, milliseconds(0));
                    lock.lock();
                    onFile_ = writesGoToFile();
                    emptyJournalIfDone();
                }
            } else {
                wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            }
            continue;
        }
        std::deque<Queued> batch;
        batch.swap(queue_);
        lock.unlock();
        run(batch);
        lock.lock();
        completed_ += batch.size();
        onFile_ = writesGoToFile();
        emptyJournalIfDone();
        done_.notify_all();
    }
}

void SettingsStoreImpl::run(std::deque<Queued>& batch) {
    std::vector<const Change*> changes;
    auto commit = [&] {
        if (changes.empty()) return;
        applyAll(*backend_, changes);
        changes.clear();
    };
    for (Queued& q : batch) {
        if (q.task == Task::Apply) {
            changes.push_back(&q.change);
            continue;
        }
        commit();
        if (q.task == Task::Flush) {
            backend_->flush();
            // Changes still in the journal only (the file cannot be written) survive power loss too.
            if (backend_->memory && journalFd_ >= 0) ::fdatasync(journalFd_);
        } else {
            counted_ = backend_->unsavedCount();
        }
    }
    commit();
    // Due or not, a try to write kept changes: the thread may be woken too often to ever time out.
    backend_->retryIfDue(false, milliseconds(0));
}

}  // namespace kv
