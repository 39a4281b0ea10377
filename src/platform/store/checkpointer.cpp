#include "platform/store/checkpointer.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "platform/core/log.h"

namespace kv {

namespace {

// This thread may wait: a game write holds the write lock for microseconds.
constexpr int kBusyTimeoutMs = 200;
// A checkpoint that could not copy the whole log (writes went on meanwhile) is tried again this long
// after, unless more writes ask for one sooner, so the database file catches up when the game pauses.
constexpr std::chrono::milliseconds kCatchUpDelay{200};
// A long burst of writes can grow the log while no checkpoint gets to its end; once it does, the log
// file is cut back to this size.
constexpr const char* kLogSizeLimitSql = "PRAGMA journal_size_limit = 4194304";

}  // namespace

std::unique_ptr<Checkpointer> Checkpointer::start(const std::filesystem::path& file, std::string label) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // Checkpoints sync the log before copying it and the database file after.
        rc = sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kLogSizeLimitSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        log::warning("settings store " + label + ": no background checkpoints (" +
                     (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + "); writes checkpoint themselves");
        sqlite3_close_v2(db);
        return nullptr;
    }
    std::unique_ptr<Checkpointer> c(new Checkpointer(db, std::move(label)));
    sqlite3_wal_hook(db, &Checkpointer::onOwnCommit, c.get());  // also ends SQLite's own checkpoints here
    try {
        c->thread_ = std::thread([p = c.get()] { p->run(); });
    } catch (const std::system_error& e) {
        log::warning("settings store " + c->label_ + ": no background checkpoints (" + e.what() +
                     "); writes checkpoint themselves");
        return nullptr;
    }
    return c;
}

Checkpointer::Checkpointer(sqlite3* db, std::string label) : db_(db), label_(std::move(label)) {}

Checkpointer::~Checkpointer() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    sqlite3_close_v2(db_);
}

void Checkpointer::watch(sqlite3* db) {
    sqlite3_wal_hook(db, &Checkpointer::onCommit, this);
}

void Checkpointer::unwatch(sqlite3* db) {
    sqlite3_wal_hook(db, nullptr, nullptr);
    sqlite3_wal_autocheckpoint(db, 1000);  // SQLite's default
}

// Main thread, after each commit; `frames` is the log's size in pages.
int Checkpointer::onCommit(void* self, sqlite3* /*db*/, const char* /*name*/, int frames) {
    auto* c = static_cast<Checkpointer*>(self);
    int base = c->checkpointedFrames_.load(std::memory_order_relaxed);
    if (frames < base) {  // the log has started afresh since
        base = 0;
        c->checkpointedFrames_.store(0, std::memory_order_relaxed);
    }
    if (frames - base >= kFramesPerCheckpoint && !c->requested_.exchange(true)) {
        {
            std::lock_guard<std::mutex> lock(c->mutex_);
            c->wanted_ = true;
        }
        c->wake_.notify_one();
    }
    return SQLITE_OK;
}

int Checkpointer::onOwnCommit(void* self, sqlite3* /*db*/, const char* /*name*/, int frames) {
    static_cast<Checkpointer*>(self)->ownCommitFrames_ = frames;
    return SQLITE_OK;
}

void Checkpointer::run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto due = [this] { return stop_ || wanted_; };
            if (behind_) {
                wake_.wait_for(lock, kCatchUpDelay, due);
            } else {
                wake_.wait(lock, due);
            }
            if (stop_) return;
            wanted_ = false;
        }
        checkpoint();
        requested_.store(false);
    }
}

void Checkpointer::checkpoint() {
    behind_ = true;
    int logFrames = 0;
    int copied = 0;
    int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
    if (rc != SQLITE_OK) {
        // Busy: another checkpoint (a flush, another process) is running; tried again shortly.
        if (rc != SQLITE_BUSY && !warned_) {
            warned_ = true;
            log::warning("settings store " + label_ +
                         ": background checkpoint failed: " + sqlite3_errmsg(db_));
        }
        return;
    }
    checkpointedFrames_.store(logFrames, std::memory_order_relaxed);
    if (logFrames == 0 || (copied == logFrames && restartLog())) behind_ = false;
}

bool Checkpointer::restartLog() {
    // Without waiting: a game write that holds the lock has just added to the log, so it cannot start
    // afresh now anyway. A game write that comes meanwhile waits for this commit: one page and the
    // header sync.
    ownCommitFrames_ = 0;
    sqlite3_busy_timeout(db_, 0);
    const int rc = rewriteSchemaVersion(db_);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return rc == SQLITE_OK && ownCommitFrames_ == 1;  // the log holds this commit's page alone
}

int rewriteSchemaVersion(sqlite3* db, std::string* why) {
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        if (why) *why = sqlite3_errmsg(db);
        return rc;
    }
    sqlite3_stmt* s = nullptr;
    int version = 0;
    rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            version = sqlite3_column_int(s, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(s);
    if (rc == SQLITE_OK) {
        std::string sql = "PRAGMA user_version = " + std::to_string(version);
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        if (why) *why = sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return rc;
}

}  // namespace kv
