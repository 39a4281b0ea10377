#pragma once
// Private to the settings store: copies the write-ahead log into the database file on a thread of its
// own, so that no game write pays for it.
//
// The game's connection commits every write to the log at once (a process kill loses nothing that
// returned). Copying the log into the database file and syncing both takes milliseconds; SQLite would
// do it inside whichever commit crosses its threshold, on the main thread. Instead the main connection
// reports each commit, and once the log has grown enough this thread (which looks ten times a second)
// checkpoints through a second connection. A checkpoint of that kind (passive) never takes the write lock, so
// game writes go on meanwhile.
//
// Once the whole log is in the database file, the next commit would start the log afresh, and that
// commit writes and syncs a new log header: a sync inside a game write. So this thread holds a read
// snapshot open on a third connection (refreshed before each checkpoint, which then copies up to it);
// while a reader holds a snapshot, SQLite appends to the log instead of starting it afresh. The log is
// started afresh only by this thread, once it has grown large and the game has not written for a
// while (a game write that came meanwhile would wait for that commit), at a flush() and at the end.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kv {

// One commit that changes nothing: it rewrites the schema version with its own value. Takes the write
// lock first (BEGIN IMMEDIATE), so it also shows whether the file can be written now. Returns SQLITE_OK
// or the first failing code (its message in `why`, when given), with the transaction rolled back.
int rewriteSchemaVersion(sqlite3* db, std::string* why = nullptr);

class Checkpointer {
public:
    using Clock = std::chrono::steady_clock;

    // Log pages written since the last checkpoint that make the next one due.
    static constexpr int kFramesPerCheckpoint = 1000;
    // A log this long is started afresh at the next quiet spell.
    static constexpr int kFramesBeforeRestart = 2000;

    // Opens the connections and starts the thread; null if the file cannot be opened.
    static std::unique_ptr<Checkpointer> start(const std::filesystem::path& file, std::string label);
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Takes over `db`'s commit hook (which also turns off SQLite's own checkpoints there).
    void watch(sqlite3* db);
    // Gives `db` its own checkpoints back; call before this object goes.
    void unwatch(sqlite3* db);
    // Lets go of the read snapshot, so that a checkpoint elsewhere (a flush) can empty the log; the
    // thread takes a new one before its next checkpoint.
    void releaseSnapshot();
    // True while this thread holds the write lock (for one page and a header sync).
    const std::atomic<bool>& committing() const { return committing_; }

private:
    Checkpointer(sqlite3* db, sqlite3* reader, std::string label);
    static int onCommit(void* self, sqlite3* db, const char* name, int frames);
    static int onOwnCommit(void* self, sqlite3* db, const char* name, int frames);
    void run();
    void checkpoint();
    void checkpointOnce();
    void holdSnapshot();
    // The game has not written for a while.
    bool quiet() const;
    // True if the log started afresh.
    bool restartLog();

    sqlite3* db_;      // this thread's own connection
    sqlite3* reader_;  // holds the read snapshot
    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;  // only to stop
    bool stop_ = false;             // guarded by mutex_
    std::mutex readerMutex_;
    bool holding_ = false;            // guarded by readerMutex_: `reader_` is in a read transaction
    std::uint64_t heldAtCommit_ = 0;  // guarded by readerMutex_: commits_ when it was taken
    std::atomic<bool> committing_{false};
    std::atomic<int> logFrames_{0};          // the log's size after the watched connection's last commit
    std::atomic<std::uint64_t> commits_{0};  // of the watched connection
    std::atomic<Clock::rep> lastCommit_{0};  // when the watched connection last committed
    // This thread only:
    int checkpointedFrames_ = 0;  // the log's size at the last checkpoint
    bool warned_ = false;
    bool behind_ = false;      // the last checkpoint left part of the log, or the log is due a restart
    int ownCommitFrames_ = 0;  // the log's size after this connection's last commit
    std::thread thread_;
};

}  // namespace kv
