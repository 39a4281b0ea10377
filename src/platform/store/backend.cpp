/*
 * Keeps a settings store usable while its file cannot be written. Changes normally go to the disk
 * connection; when that fails, keepInMemory copies the rows into a memory connection, and a
 * non-null `memory` is from then on the sign that the file is behind. retryIfDue later writes the
 * unsaved changes back in one transaction and returns to disk. flush and saveBeforeClosing force
 * such a retry, the first also making committed writes durable, the second logging what was lost.
 * An empty `file` means there is no file to go back to.
 */
#include "platform/store/backend.h"

#include <cmath>

#include "platform/core/log.h"
#include "platform/store/open_file.h"
#include "platform/store/store_files.h"

namespace kv::store {

// Needs an open `disk`. Dropping `memory` is what ends the in-memory mode. Checkpointer::start may
// give nothing, and the store then runs without one.
void Backend::writeToDisk() {
    memory.reset();
    if (!checkpointer) {
        checkpointer = Checkpointer::start(file, label);
        if (checkpointer) {
            checkpointer->watch(disk->db);
            disk->ownCommit = &checkpointer->committing();
        }
    }
}

// ownCommit points into the checkpointer, so it is cleared before the checkpointer goes. Call this
// while `disk` is still open, since unwatch needs its handle.
void Backend::stopCheckpoints() {
    if (checkpointer && disk) {
        checkpointer->unwatch(disk->db);
        disk->ownCommit = nullptr;
    }
    checkpointer.reset();
}

// Checkpoints stop first because they use the connection closed next. With `file` empty,
// retryIfDue, flush and saveBeforeClosing all return at once, so nothing reaches the file again.
// `memory` is left alone and goes on serving the session.
void Backend::letGoOfFile() {
    stopCheckpoints();
    disk.reset();
    file.clear();
    unsaved.clear();
    unsavedClearAll = false;
}

// A failure of the whole store passes no key. With the key volume, "store key" gives: could not
// store key 'volume': and the reason.
void Backend::logFailure(std::string_view what, std::optional<std::string_view> key,
                         const std::string& why) const {
    std::string line = "settings store " + label + ": could not ";
    line += what;
    if (key) {
        line += " '";
        line += *key;
        line += "'";
    }
    log::error(line + ": " + why);
}

// Needs `disk`, which stays open after a good copy so that retryIfDue can write through it.
void Backend::keepInMemory(std::string_view what, std::optional<std::string_view> key,
                           const std::string& why) {
    memory = makeMemoryConnection();
    int copied = 0;
    int rc = copyRows(*disk, *memory, &copied);
    std::string line = "settings store " + label + ": could not " + std::string(what);
    if (key) line += " '" + std::string(*key) + "'";
    line += " (" + why + ")";
    if (rc != SQLITE_OK) {
        // Values computed from a partial copy must never be written over the file's own.
        log::error(line + " and cannot read it either (" + disk->message(rc) +
                   "); keeping settings in memory for this session; nothing more is saved to it");
        // Comes after the log line, which still asks `disk` for its message.
        letGoOfFile();
        return;
    }
    log::error(line + "; keeping changes in memory and writing them to the file once it can be written");
    unsavedReason = why;
    nextRetry = Clock::now() + kRetryInterval;
}

// `force` skips the timer but not the first check. The next retry is set before the attempt, so
// failed attempts are spaced out too.
void Backend::retryIfDue(bool force, milliseconds wait) {
    if (!memory || file.empty()) return;
    const Clock::time_point now = Clock::now();
    if (!force && now < nextRetry) return;
    nextRetry = now + kRetryInterval;
    if (!disk || disk->readOnly()) {
        // Reopening checks the whole file: too slow for a frame, so only at a flush or the end.
        if (!force) return;
        OpenAttempt again = openExistingStore(file);
        if (again.failure != OpenFailure::None) {
            unsavedReason = again.reason;
            return;
        }
        disk = std::move(again.connection);
        disk->wait = kFrameWait;
    }
    WaitFor waiting(*disk, wait);
    std::string why;
    if (!writeUnsaved(&why)) {
        unsavedReason = why;
        return;
    }
    // Counted before the lists are cleared, for the log line below.
    const size_t saved = unsavedCount();
    unsaved.clear();
    unsavedClearAll = false;
    // Only now may `memory` go: writeUnsaved copied its values from there.
    writeToDisk();
    log::info("settings store " + label + " can be written again; saved " + changes(saved) +
              " kept in memory");
}

// All or nothing: on failure the unsaved lists stay as they were and the next retry repeats the
// whole work. The delete-all runs before the keys, or it would wipe the values just copied. BUSY
// is tested on the low byte because extended codes carry more above it: 517 & 0xff is 5,
// SQLITE_BUSY.
bool Backend::writeUnsaved(std::string* why) {
    int rc = sqlite3_exec(disk->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && unsavedClearAll) rc = disk->run(disk->removeAll.get(), std::nullopt);
    for (auto it = unsaved.begin(); rc == SQLITE_OK && it != unsaved.end(); ++it) {
        rc = disk->copyKey(*memory, *it);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(disk->db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    *why = (rc & 0xff) == SQLITE_BUSY ? "another process holds its write lock" : disk->message(rc);
    // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail. If
    // BEGIN itself failed, this does nothing and its result is ignored.
    sqlite3_exec(disk->db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

void Backend::flush() {
    if (file.empty()) return;
    if (memory) {
        // On success this resets `memory`, and the flush goes on to the file.
        retryIfDue(true, kFlushWait);
        if (memory) return;  // nothing of the file's own is waiting to be synced
    }
    Connection& db = *disk;
    WaitFor waiting(db, kFlushWait);
    if (checkpointer) checkpointer->releaseSnapshot();  // it would keep the log from emptying
    int logFrames = 0;
    int copied = 0;
    // TRUNCATE copies the whole WAL into the database file and syncs it, then empties the WAL.
    int rc = sqlite3_wal_checkpoint_v2(db.db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    if (rc == SQLITE_OK) {
        // The emptied log gets its new header (and that header's sync) now, not in the next game write.
        rewriteSchemaVersion(db.db);
        return;
    }
    // Only BUSY has the fallback below; any other code is a real failure.
    if (rc != SQLITE_BUSY) {
        logFailure("flush to disk", std::nullopt, db.message(rc));
        return;
    }
    // A reader (another process) kept the checkpoint from finishing. Every committed write is still
    // in the WAL, so syncing the WAL and the database file makes them durable all the same.
    for (int op : {SQLITE_FCNTL_JOURNAL_POINTER, SQLITE_FCNTL_FILE_POINTER}) {
        sqlite3_file* handle = nullptr;
        // A handle without methods is a file that is not open, and xSync would be called through a
        // null pointer.
        if (sqlite3_file_control(db.db, "main", op, &handle) != SQLITE_OK || !handle || !handle->pMethods) {
            continue;
        }
        if (int src = handle->pMethods->xSync(handle, SQLITE_SYNC_NORMAL); src != SQLITE_OK) {
            logFailure("flush to disk", std::nullopt, sqlite3_errstr(src));
            return;
        }
    }
}

// Last attempt to save. If it fails, the log names the lost keys, as nothing else will hold them.
void Backend::saveBeforeClosing() {
    if (!memory || file.empty() || unsavedCount() == 0) return;
    retryIfDue(true, kFlushWait);
    if (!memory) return;
    std::string keys;
    size_t named = 0;
    if (unsavedClearAll) {
        keys = "(all keys deleted)";
        ++named;
    }
    // The delete-all counts as one name. If kKeysNamed were 3, a delete-all and keys a, b, c would
    // read: (all keys deleted), 'a', 'b', ...
    for (const std::string& k : unsaved) {
        if (named == kKeysNamed) {
            keys += ", ...";
            break;
        }
        keys += (named++ ? ", '" : "'") + k + "'";
    }
    log::error("settings store " + label + ": lost " + changes(unsavedCount()) +
               " made while it could not be written (" + unsavedReason + "): " + keys);
}

// `file` stays empty, so the retry and flush paths do nothing here.
std::unique_ptr<Backend> inMemoryBackend() {
    auto impl = std::make_unique<Backend>();
    impl->label = "(in memory)";
    impl->memory = makeMemoryConnection();
    return impl;
}

// `disk` must not be null: it is used at once.
std::unique_ptr<Backend> fileBackend(const fs::path& file, std::unique_ptr<Connection> disk) {
    auto impl = std::make_unique<Backend>();
    impl->file = file;
    impl->label = quoted(file);
    impl->disk = std::move(disk);
    impl->disk->wait = kFrameWait;
    impl->writeToDisk();
    return impl;
}

namespace {

// Applies a change to one connection. Returns SQLITE_OK or the failing code.
int applyTo(Connection& c, const Change& change) {
    const std::string_view key = change.key;
    switch (change.kind) {
        case ChangeKind::SetInt:
            return c.write(key, kTypeInt,
                           [v = change.intValue](sqlite3_stmt* s) { return sqlite3_bind_int(s, 3, v); });
        case ChangeKind::SetFloat:
            // NaN is stored as NULL, which is also what SQLite makes of a bound NaN.
            return c.write(key, kTypeFloat, [v = change.floatValue](sqlite3_stmt* s) {
                return std::isnan(v) ? sqlite3_bind_null(s, 3) : sqlite3_bind_double(s, 3, v);
            });
        case ChangeKind::SetString:
            // SQLITE_TRANSIENT has SQLite take its own copy of the text, and the explicit length
            // means it need not end in a zero.
            return c.write(key, kTypeString, [&text = change.text](sqlite3_stmt* s) {
                // A non-null pointer even for an empty value: SQLite stores a null pointer as NULL, not "".
                return sqlite3_bind_text(s, 3, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                                         SQLITE_TRANSIENT);
            });
        case ChangeKind::Delete:
            return c.run(c.remove.get(), key);
        case ChangeKind::DeleteAll:
            return c.run(c.removeAll.get(), std::nullopt);
    }
    // Reached only by a kind outside the cases above, which then counts as a failure.
    return SQLITE_MISUSE;
}

}  // namespace

// Two or more changes for the file go in one transaction, sparing a commit for each. If any step
// fails, the rollback undoes them all and the loop below starts again from the first. With three
// changes and the second failing, the first is undone and then all three are applied singly.
void applyAll(Backend& b, const std::vector<const Change*>& changes) {
    if (!b.memory && b.disk && b.disk->db && changes.size() > 1 &&
        sqlite3_exec(b.disk->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        int rc = SQLITE_OK;
        for (const Change* c : changes) {
            rc = applyTo(*b.disk, *c);
            if (rc != SQLITE_OK) break;
        }
        if (rc == SQLITE_OK) rc = sqlite3_exec(b.disk->db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return;
        sqlite3_exec(b.disk->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // One at a time and in the given order, so a delete-all still falls between the same writes. A
    // single change, or any change while `memory` is in use, comes straight here.
    for (const Change* c : changes) {
        const bool all = c->kind == ChangeKind::DeleteAll;
        const char* what = all                             ? "delete all keys"
                           : c->kind == ChangeKind::Delete ? "delete key"
                                                           : "store key";
        b.change(what, all ? std::nullopt : std::optional<std::string_view>(c->key),
                 [c](Connection& conn) { return applyTo(conn, *c); });
    }
}

}  // namespace kv::store
