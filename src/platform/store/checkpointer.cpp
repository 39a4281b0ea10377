#include "platform/store/checkpointer.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "platform/core/log.h"

namespace kv {

namespace {

// This thread may wait: a game write holds the write lock for microseconds.
constexpr int kBusyTimeoutMs = 200;
// How often the thread looks at the log. The game's writes never wake it: a woken thread can take the
// CPU from the very write that woke it. What a checkpoint could not copy (writes went on meanwhile),
// and a fresh start of the log that is due, wait for a look in a pause of the game's writes.
constexpr std::chrono::milliseconds kLookInterval{100};
// A pause of the game's writes: this long without one. Game writes come in bursts (a row of gems a few
// frames apart), so a spell of several frames without one says the burst is over.
constexpr std::chrono::milliseconds kQuietSpell{50};
// After a long burst of writes the log file is cut back to this size when it starts afresh.
constexpr const char* kLogSizeLimitSql = "PRAGMA journal_size_limit = 4194304";

sqlite3* openConnection(const std::filesystem::path& file, int flags, std::string* why) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        return db;
    }
    *why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return nullptr;
}

}  // namespace

std::unique_ptr<Checkpointer> Checkpointer::start(const std::filesystem::path& file, std::string label) {
    std::string why;
    sqlite3* db = openConnection(file, SQLITE_OPEN_READWRITE, &why);
    sqlite3* reader = db ? openConnection(file, SQLITE_OPEN_READONLY, &why) : nullptr;
    // Checkpoints sync the log before copying it and the database file after.
    bool ok = reader &&
              sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, kLogSizeLimitSql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        if (why.empty()) why = sqlite3_errmsg(db);
        log::warning("settings store " + label + ": no background checkpoints (" + why +
                     "); writes checkpoint themselves");
        sqlite3_close_v2(reader);
        sqlite3_close_v2(db);
        return nullptr;
    }
    std::unique_ptr<Checkpointer> c(new Checkpointer(db, reader, std::move(label)));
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

Checkpointer::Checkpointer(sqlite3* db, sqlite3* reader, std::string label)
    : db_(db), reader_(reader), label_(std::move(label)) {}

Checkpointer::~Checkpointer() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    releaseSnapshot();
    sqlite3_close_v2(reader_);
    sqlite3_close_v2(db_);
}

void Checkpointer::watch(sqlite3* db) {
    sqlite3_wal_hook(db, &Checkpointer::onCommit, this);
}

void Checkpointer::unwatch(sqlite3* db) {
    sqlite3_wal_hook(db, nullptr, nullptr);
    sqlite3_wal_autocheckpoint(db, 1000);  // SQLite's default
}

void Checkpointer::releaseSnapshot() {
    std::lock_guard<std::mutex> lock(readerMutex_);
    if (holding_) sqlite3_exec(reader_, "COMMIT", nullptr, nullptr, nullptr);
    holding_ = false;
}

// Takes a new snapshot when the watched connection has committed since the last one (or there is
// none): then the log holds pages the database file does not, and a snapshot taken now pins them.
void Checkpointer::holdSnapshot() {
    std::lock_guard<std::mutex> lock(readerMutex_);
    const std::uint64_t commits = commits_.load();
    if (holding_ && commits == heldAtCommit_) return;
    if (holding_) sqlite3_exec(reader_, "COMMIT", nullptr, nullptr, nullptr);
    holding_ = sqlite3_exec(reader_, "BEGIN; SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr,
                            nullptr) == SQLITE_OK;
    if (!holding_) sqlite3_exec(reader_, "ROLLBACK", nullptr, nullptr, nullptr);
    heldAtCommit_ = commits;
}

// Main thread, after each commit; `frames` is the log's size in pages.
int Checkpointer::onCommit(void* self, sqlite3* /*db*/, const char* /*name*/, int frames) {
    auto* c = static_cast<Checkpointer*>(self);
    c->commits_.fetch_add(1, std::memory_order_relaxed);
    c->lastCommit_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    c->logFrames_.store(frames, std::memory_order_relaxed);
    return SQLITE_OK;
}

int Checkpointer::onOwnCommit(void* self, sqlite3* /*db*/, const char* /*name*/, int frames) {
    static_cast<Checkpointer*>(self)->ownCommitFrames_ = frames;
    return SQLITE_OK;
}

void Checkpointer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, kLookInterval, [this] { return stop_; });
        if (stop_) return;
        lock.unlock();
        const int frames = logFrames_.load(std::memory_order_relaxed);
        // A log smaller than at the last checkpoint has started afresh since.
        if (frames < checkpointedFrames_) checkpointedFrames_ = 0;
        // While the game writes, only the log's growth makes a checkpoint due: each one syncs the disk,
        // which the game's writes would have to share. What is left is caught up in a pause.
        if (frames - checkpointedFrames_ >= kFramesPerCheckpoint || (behind_ && quiet())) checkpoint();
        lock.lock();
    }
}

void Checkpointer::checkpoint() {
    behind_ = true;
    const std::uint64_t commitsBefore = commits_.load();
    checkpointOnce();
    // Writes that came meanwhile are copied at the next look, so that once the game pauses the
    // database file holds everything.
    if (commits_.load() != commitsBefore) behind_ = true;
}

void Checkpointer::checkpointOnce() {
    holdSnapshot();
    int logFrames = 0;
    int copied = 0;
    int rc = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
    if (rc != SQLITE_OK) {
        // Busy: another checkpoint (a flush, another process) is running; tried again shortly.
        if (rc != SQLITE_BUSY && !warned_) {
            warned_ = true;
            log::warning("settings store " + label_ +
                         ": background checkpoint failed: " + sqlite3_errmsg(db_));
        }
        return;
    }
    checkpointedFrames_ = logFrames;
    if (copied < logFrames) return;  // writes came after the snapshot: the rest at the next try
    if (logFrames < kFramesBeforeRestart) {
        behind_ = false;
        return;
    }
    if (quiet() && restartLog()) behind_ = false;
}

bool Checkpointer::quiet() const {
    const Clock::time_point last(Clock::duration(lastCommit_.load(std::memory_order_relaxed)));
    return Clock::now() - last >= kQuietSpell;
}

bool Checkpointer::restartLog() {
    releaseSnapshot();
    int logFrames = 0;
    int copied = 0;
    bool restarted = false;
    if (sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied) == SQLITE_OK &&
        copied == logFrames) {
        // Without waiting: a game write that holds the lock has just added to the log, so it cannot
        // start afresh now anyway.
        ownCommitFrames_ = 0;
        sqlite3_busy_timeout(db_, 0);
        committing_.store(true);
        const int rc = rewriteSchemaVersion(db_);
        committing_.store(false);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        restarted = rc == SQLITE_OK && ownCommitFrames_ == 1;  // the log holds this commit's page alone
        if (restarted) checkpointedFrames_ = 0;
    }
    holdSnapshot();
    return restarted;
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
