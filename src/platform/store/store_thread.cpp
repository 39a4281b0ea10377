/*
 * Keeps settings in a map for the calling thread while a second thread commits the changes through
 * the backend. A write runs through record(), which updates the map, appends to the journal and
 * queues a task; work() takes the whole queue and run() commits it. The two sides meet under
 * mutex_, where queued_ counts tasks handed in and completed_ counts tasks finished, so a caller
 * waits for its own task by comparing the two. The constructor replays the journal and loads the
 * map before the thread starts, and the destructor joins the thread before it touches the backend.
 */
#include "platform/store/store_thread.h"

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
    openJournal();
    onFile_ = writesGoToFile();
    // Started last: until here the backend, the map and the journal have a single user, so
    // openJournal() can work on them directly.
    thread_ = std::thread([this] { work(); });
}

SettingsStoreImpl::~SettingsStoreImpl() {
    if (!backend_) return;
    {
        // stop_ is set under the lock so that work() cannot check it, miss the change and then
        // sleep through the notify.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // work() looks at stop_ only when the queue is empty, so every queued change has been through
    // run() once join() returns.
    thread_.join();
    backend_->saveBeforeClosing();
    std::lock_guard<std::mutex> lock(mutex_);
    emptyJournalIfDone(true);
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
    // The append and the enqueue share one hold of the lock. emptyJournalIfDone() takes an empty
    // queue to mean that no record is still waiting, so a gap between the two would let it cut
    // away this record. It also keeps the journal in the order of the queue.
    const bool journalled = !rec.empty() && journal_.append(rec);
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
    // The flush queues behind earlier changes, so run() commits those first.
    waitFor(lock, enqueue(Task::Flush, {}));
}

size_t SettingsStoreImpl::unsavedChanges() {
    if (!backend_) return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    waitFor(lock, enqueue(Task::Count, {}));
    // The thread sets counted_ without the lock, but raises completed_ under it afterwards, so the
    // value is in place once waitFor() returns.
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
    // A new value replaces whatever the row held, so a key that loaded as unreadable can be read
    // again.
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
        // Each reader checks the type name as well as the stored value, so at most one of them
        // accepts a row. Stored starts out as Int, which is why this branch sets no type.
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
        // Going on after an unreadable row keeps one bad value from hiding the rows behind it.
        return SQLITE_OK;
    });
    // Rows read before the failure stay in the map.
    if (rc != SQLITE_OK) backend_->logFailure("read its settings", std::nullopt, c.message(rc));
    if (!unreadable.empty()) {
        // Named once at the start: the getters answer these keys with the caller's default.
        constexpr std::size_t named = 8;
        std::string line = "settings store " + backend_->label + ": " + std::to_string(unreadable.size()) +
                           (unreadable.size() == 1 ? " value cannot be read" : " values cannot be read") +
                           " (an int beyond 32 bits, or a type and value that do not match); read as "
                           "their defaults:";
        // With 11 unreadable keys, eight are named and the line ends in "and 3 more".
        for (std::size_t i = 0; i < unreadable.size() && i < named; ++i) line += " " + unreadable[i];
        if (unreadable.size() > named) line += " and " + std::to_string(unreadable.size() - named) + " more";
        log::warning(line);
    }
}

void SettingsStoreImpl::openJournal() {
    const std::string name = "settings store " + backend_->label;
    std::vector<Change> left;
    switch (journal_.open(withSuffix(backend_->file, kPendingSuffix), name, writesGoToFile(), &left)) {
        case Journal::Opened::HeldElsewhere:
            // The rows are loaded inside the callback, so this case returns without reaching
            // loadValues() below.
            for (const Change& c : journal_.readBesideOwner([&] { loadValues(backend_->active()); }))
                remember(c);
            return;
        case Journal::Opened::Unusable:
            break;
        case Journal::Opened::Owned:
            if (!left.empty()) {
                std::vector<const Change*> run;
                for (const Change& c : left) run.push_back(&c);
                // Committed before loadValues() below reads the table, so the map starts with
                // these changes in it. The pointers in run stay valid because left is not altered
                // meanwhile.
                applyAll(*backend_, run);
                log::info(name + ": committed " + changes(left.size()) + " left in its journal");
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                emptyJournalIfDone(true);
            }
            break;
    }
    loadValues(backend_->active());
}

std::uint64_t SettingsStoreImpl::enqueue(Task task, Change change) {
    queue_.push_back(Queued{task, std::move(change)});
    // The ticket is the number of tasks handed in so far, this one included: after four earlier
    // tasks it is 5. The caller must hold mutex_.
    return ++queued_;
}

void SettingsStoreImpl::waitFor(std::unique_lock<std::mutex>& lock, std::uint64_t ticket) {
    wake_.notify_one();
    // The wait lets go of the lock so that work() can take it. completed_ rises by whole batches
    // and may pass the ticket, say from 4 to 7 for ticket 5, hence >= and not ==.
    done_.wait(lock, [&] { return completed_ >= ticket; });
}

void SettingsStoreImpl::emptyJournalIfDone(bool waitForReaders) {
    // Tasks that arrived while a batch was being committed leave the queue non-empty, so the
    // journal waits for a later batch.
    if (!journal_.owned() || !queue_.empty() || !writesGoToFile()) return;
    journal_.emptyIfHeld(waitForReaders);
}

void SettingsStoreImpl::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stop_) return;
            if (!onFile_ && !backend_->file.empty()) {
                // False means that the interval passed with neither work nor a stop, which is the
                // moment for another try at the file.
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
        // The commit runs without the lock, so record() can go on appending and queueing into the
        // emptied queue_ meanwhile.
        lock.unlock();
        run(batch);
        lock.lock();
        // Counted only after run(), so no waiting caller returns before its task has been carried
        // out.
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
            // Only a pointer is kept; the batch is not resized while run() works on it.
            changes.push_back(&q.change);
            continue;
        }
        // Changes queued before a flush or count must be applied before it is answered. Apply,
        // Apply, Flush, Apply thus becomes a commit of two, the flush, and a commit of one at the
        // end.
        commit();
        if (q.task == Task::Flush) {
            backend_->flush();
            // Changes still in the journal only (the file cannot be written) survive power loss too.
            if (backend_->memory) journal_.sync();
        } else {
            counted_ = backend_->unsavedCount();
        }
    }
    commit();
    // Due or not, a try to write kept changes: the thread may be woken too often to ever time out.
    backend_->retryIfDue(false, milliseconds(0));
}

}  // namespace kv
