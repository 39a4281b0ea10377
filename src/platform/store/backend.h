#pragma once
// The SQLite side of a store, with its fallbacks: while the file cannot be written, a copy of its
// contents in memory that every call uses, written back once the file can be written again.
// Private to the store.
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/change.h"
#include "platform/store/checkpointer.h"
#include "platform/store/table.h"

namespace kv::store {

namespace fs = std::filesystem;

// The SQLite side of a store with a file: every call here runs on the store's own thread (or, while
// the store opens and closes, on the caller's).
class Backend {
public:
    fs::path file;      // where the settings are saved; empty when they live in memory only
    std::string label;  // how log lines name this store
    // The file's connection; null when there is none (in memory only, or read-only and let go).
    std::unique_ptr<Connection> disk;
    // While the file cannot be written: the working copy every call uses. For a store in memory only:
    // the store itself. Null while writes go straight to the file.
    std::unique_ptr<Connection> memory;
    std::unique_ptr<Checkpointer> checkpointer;
    // Keys changed in `memory` that the file does not have yet; `unsavedClearAll`: deleteAll() came
    // first. `unsavedReason` says why the last try to write them failed.
    std::set<std::string, std::less<>> unsaved;
    bool unsavedClearAll = false;
    std::string unsavedReason;
    Clock::time_point nextRetry;

    ~Backend() { stopCheckpoints(); }

    Connection& active() { return memory ? *memory : *disk; }
    size_t unsavedCount() const { return unsaved.size() + (unsavedClearAll ? 1 : 0); }

    // Writes go straight to `disk` from now on, with checkpoints on their own thread.
    void writeToDisk();

    void stopCheckpoints();

    // The settings live in memory only from now on: nothing is written to the file any more.
    void letGoOfFile();

    // One error line: "settings store <file>: could not <what> '<key>': <why>".
    void logFailure(std::string_view what, std::optional<std::string_view> key, const std::string& why) const;

    // Applies a change (`op(connection)`, `key` empty for all keys) to the file, or while the file
    // cannot be written, to the working copy in memory, to be written to the file later.
    template <typename Op>
    void change(std::string_view what, std::optional<std::string_view> key, Op op) {
        if (!memory) {
            int rc = op(*disk);
            if (rc == SQLITE_OK) return;
            std::string why = disk->message(rc);
            if (isFaultOfTheValue(rc)) {
                logFailure(what, key, why);
                return;
            }
            keepInMemory(what, key, why);
        }
        if (int rc = op(*memory); rc != SQLITE_OK) {
            logFailure(what, key, memory->message(rc));
            return;
        }
        if (!file.empty()) {
            if (key) {
                unsaved.emplace(*key);
            } else {
                unsaved.clear();
                unsavedClearAll = true;
            }
        }
        retryIfDue(false, milliseconds(0));
    }

    // A write to the file failed for a reason that may pass: from now on every call works on a copy of
    // the file's contents in memory, and the changes are written to the file once it can be written.
    void keepInMemory(std::string_view what, std::optional<std::string_view> key, const std::string& why);

    // Writes the kept changes to the file when a try is due (or `force`), waiting up to `wait` for its
    // write lock; on success every call goes to the file again.
    void retryIfDue(bool force, milliseconds wait);

    // One transaction that gives the file every kept change.
    bool writeUnsaved(std::string* why);

    // Makes every committed write durable against power loss; first tries to write kept changes.
    void flush();

    // A last try for kept changes; what still cannot be written is named in the log.
    void saveBeforeClosing();
};

// An in-memory store, and a store working on `disk`, the connection of its sound, writable file.
std::unique_ptr<Backend> inMemoryBackend();
std::unique_ptr<Backend> fileBackend(const fs::path& file, std::unique_ptr<Connection> disk);

// Gives the store's SQLite side a run of changes in order: one transaction while the file is written
// directly; one change at a time, with every fallback of Backend::change(), otherwise or when that
// transaction fails (it is rolled back first, so nothing is applied twice).
void applyAll(Backend& b, const std::vector<const Change*>& changes);

}  // namespace kv::store
