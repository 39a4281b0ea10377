#pragma once
// Private to the settings store: copies the write-ahead log into the database file on a thread of its
// own, so that no game write pays for it.
//
// The game's connection commits every write to the log at once (a process kill loses nothing that
// returned). Copying the log into the database file and syncing both takes milliseconds; SQLite would
// do it inside whichever commit crosses its threshold, on the main thread. Instead the main connection
// reports its log size after each commit, and once it has grown enough this thread checkpoints through
// a second connection. A checkpoint of that kind (passive) never takes the write lock, so game writes
// go on meanwhile.
//
// Once the whole log is in the database file, the next commit starts the log afresh, and that commit
// writes and syncs a new log header. The thread makes that commit itself right after its checkpoint
// (it rewrites the schema version with the same value), so the sync does not land on a game write.
// While writes keep coming faster than a checkpoint takes, the log just grows; a checkpoint that could
// not copy all of it is tried again a moment later, so the log starts afresh once the game pauses.
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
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
    // Log pages written since the last checkpoint that make the next one due.
    static constexpr int kFramesPerCheckpoint = 1000;

    // Opens the second connection and starts the thread; null if the file cannot be opened.
    static std::unique_ptr<Checkpointer> start(const std::filesystem::path& file, std::string label);
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Takes over `db`'s commit hook (which also turns off SQLite's own checkpoints there).
    void watch(sqlite3* db);
    // Gives `db` its own checkpoints back; call before this object goes.
    void unwatch(sqlite3* db);

private:
    Checkpointer(sqlite3* db, std::string label);
    static int onCommit(void* self, sqlite3* db, const char* name, int frames);
    static int onOwnCommit(void* self, sqlite3* db, const char* name, int frames);
    void run();
    void checkpoint();
    // True if the log started afresh.
    bool restartLog();

    sqlite3* db_;  // this thread's own connection
    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;    // guarded by mutex_
    bool wanted_ = false;  // guarded by mutex_
    std::atomic<bool> requested_{false};
    std::atomic<int> checkpointedFrames_{0};  // the log's size at the last checkpoint
    // This thread only:
    bool warned_ = false;
    bool behind_ = false;      // the last checkpoint left part of the log, or the log did not start afresh
    int ownCommitFrames_ = 0;  // the log's size after this connection's last commit
    std::thread thread_;
};

}  // namespace kv
