#pragma once
// What a SettingsStore is inside: the map every read is served from, the journal's file, and the
// store's own thread that commits changes to the SQLite side. Private to the store.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/store/backend.h"
#include "platform/store/change.h"
#include "platform/store/journal.h"
#include "platform/store/settings_store.h"

namespace kv {
namespace store {

// A value as the getters see it; `readable` is false for a row whose type and value do not match
// (hasKey() finds it, no getter returns it).
struct Stored {
    SettingType type = SettingType::Int;
    int intValue = 0;
    float floatValue = 0;
    std::string text;
    bool readable = true;
};

}  // namespace store

// Every read is served from a map of the values. A write of a store with a file updates the map,
// appends one record to the journal beside the database (one write() on an O_APPEND descriptor: once
// it returns, the bytes belong to the system and survive a kill of the process) and hands the change
// to the store's own thread, which commits it to SQLite and empties the journal once everything in it
// is committed. A write that cannot be journalled is committed before the call returns, as the
// journal would otherwise be the only place it lives.
class SettingsStoreImpl {
public:
    SettingsStoreImpl() = default;  // in memory only: the map is the store

    explicit SettingsStoreImpl(std::unique_ptr<store::Backend> backend);

    ~SettingsStoreImpl();

    SettingsStoreImpl(const SettingsStoreImpl&) = delete;
    SettingsStoreImpl& operator=(const SettingsStoreImpl&) = delete;

    const store::Stored* find(std::string_view key) const;
    const std::map<std::string, store::Stored, std::less<>>& values() const { return values_; }

    void record(store::Change change);

    void flush();

    size_t unsavedChanges();

    const std::filesystem::path& file();

private:
    enum class Task { Apply, Flush, Count };
    struct Queued {
        Task task;
        store::Change change;
    };

    void remember(const store::Change& c);

    void loadValues(store::Connection& c);

    bool writesGoToFile() const { return !backend_->memory && !backend_->file.empty(); }

    // Opens the journal and replays what a killed session left in it, or beside a store open elsewhere,
    // reads that store's waiting changes over the database's values (left for it to commit).
    void openJournal();

    std::uint64_t enqueue(Task task, store::Change change);

    void waitFor(std::unique_lock<std::mutex>& lock, std::uint64_t ticket);

    // Under mutex_: once every journalled change is committed to the file, the journal is emptied. The
    // lock keeps appends out meanwhile, so no record is cut away before its change is committed. While
    // a store opened beside this one reads the journal, it stays as it is (the next batch tries again;
    // committed records replay to the values they already have) unless `waitForReaders`.
    void emptyJournalIfDone(bool waitForReaders = false);

    // The store's own thread: commits queued changes in batches, answers flushes and counts, and while
    // the file cannot be written, tries again every second.
    void work();

    void run(std::deque<Queued>& batch);

    std::map<std::string, store::Stored, std::less<>> values_;  // main thread only
    std::unique_ptr<store::Backend> backend_;                   // null in memory only; the thread's own
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;  // work for the thread
    std::condition_variable done_;  // the thread finished tasks
    // Guarded by mutex_:
    std::deque<Queued> queue_;
    std::uint64_t queued_ = 0;
    std::uint64_t completed_ = 0;
    bool stop_ = false;
    store::Journal journal_;  // not owned: every write is committed before it returns
    size_t counted_ = 0;      // the thread's answer to the last count
    // Written by the thread, read by writes: the file is being written (otherwise writes go to the
    // in-memory copy, committed before they return, as they were without a journal).
    std::atomic<bool> onFile_{false};
};

}  // namespace kv
