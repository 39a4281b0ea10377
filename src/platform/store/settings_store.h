#pragma once
// The game's persistent key-value settings store: every piece of progress lives here.
//
// Storage: one SQLite database file in write-ahead-log mode, and beside it a journal ("<file>-pending")
// of writes that SQLite does not have yet. Reads are served from memory. A write updates memory and
// appends one self-checking record to the journal before it returns (a single write() to the system,
// so a crash or kill of the process never loses a write that returned); a thread of the store's own
// commits the changes to SQLite in batches and empties the journal once everything in it is
// committed. The next open replays a journal a killed session left behind (in order, up to a last
// record the kill cut short) before anything else. flush() waits for every change to be committed and
// adds power-loss durability. Copying the log into the database file (checkpoints) happens on another
// thread of the store's own, never inside a write. A write that cannot be journalled (the journal
// cannot be opened or written, or another process on the same file uses it) is committed to SQLite
// before it returns, as every write was without a journal.
//
// Another process (e.g. the sqlite3 command-line client) may read the file while the game runs; it
// sees a write a few milliseconds after the call returned, or at once after a flush(). Changes that
// another process makes to the file while the store is open are not seen before the next open.
//
// A write never waits more than a couple of milliseconds for a lock another process holds. When the
// file cannot be written (another process holds its write lock, the disk is full, the file or its
// folder is read-only, an I/O error), the store says so once in the log and goes on with a copy of the
// file's contents in memory: every read still returns the last write. The changes kept there are
// written to the file as soon as it can be written again (tried every second, at every flush() and at
// the end); whatever cannot be written by the end is named in the log. While the file cannot be
// written, writes skip the journal and go to that copy before they return; the journal keeps what it
// held until the file has it.
//
// Schema (version 1, recorded in PRAGMA user_version), readable with plain SQL:
//
//   CREATE TABLE settings (
//       key   TEXT PRIMARY KEY NOT NULL,
//       type  TEXT NOT NULL CHECK (type IN ('int', 'float', 'string')),
//       value,
//       CHECK ((type = 'int' AND typeof(value) = 'integer') OR
//              (type = 'float' AND typeof(value) IN ('real', 'null')) OR
//              (type = 'string' AND typeof(value) = 'text'))
//   );
//
//   'int'    value is an INTEGER in 32-bit range;
//   'float'  value is a REAL: the 32-bit float widened exactly to a double (NULL stands for NaN,
//            which SQLite cannot hold as a REAL);
//   'string' value is TEXT, the caller's bytes unchanged (UTF-8 by convention).
//   `value` has no declared type on purpose, so SQLite never converts what was stored.
//
//   e.g.  sqlite3 settings.db "SELECT key, type, value FROM settings ORDER BY key"
//
// A value is read back only through the type it was written with: asking for another type gives
// the caller's default, exactly as if the key were absent.
//
// Main thread only.
//
// Inside, one concern a file (private headers, namespace kv::store): table.h the SQLite table and its
// connection; journal.h the journal's records and file; store_thread.h the map of values and the
// thread that commits; checkpointer.h the thread that checkpoints; backend.h the fallback to a copy
// in memory while the file cannot be written; open_file.h opening, checking and creating a file;
// store_files.h the files beside it and moving a broken one aside. settings_store.cpp decides, at open,
// which of these a file gets.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class SettingsStoreImpl;  // private to the store (store_thread.h)

enum class SettingType { Int, Float, String };

struct SettingEntry {
    std::string key;
    SettingType type = SettingType::Int;
    int intValue = 0;         // set when type == Int
    float floatValue = 0;     // set when type == Float
    std::string stringValue;  // set when type == String
};

class SettingsStore {
public:
    // Opens or creates the store file. A file that is not a store or fails its integrity check gets one
    // error line in the log naming it and is moved aside next to itself ("<name>.broken-N", with its
    // "-wal"/"-shm"/"-pending" companions), never deleted; a directory in its place is left alone. The result
    // is then an empty working store: a new file in its place when possible, otherwise in memory. A file that
    // may well be sound but cannot be used right now (locked by another process, a full disk, read-only, an
    // I/O error, no permission to read it) is left untouched, with an error line: the store works on an
    // in-memory copy of its contents when they can be read (see above), or empty and in memory only when they
    // cannot. Missing folders are created. Never throws and never returns null.
    static std::unique_ptr<SettingsStore> open(const std::filesystem::path& file);
    static std::unique_ptr<SettingsStore> inMemory();

    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    int getInt(std::string_view key, int defaultValue = 0) const;
    float getFloat(std::string_view key, float defaultValue = 0) const;
    std::string getString(std::string_view key, std::string_view defaultValue = {}) const;
    // Each write replaces the key's value and type; once it returns, it survives a kill of the process
    // (journalled, or committed). When the file cannot be written, the change is kept in memory (see
    // above).
    void setInt(std::string_view key, int value);
    void setFloat(std::string_view key, float value);
    void setString(std::string_view key, std::string_view value);
    bool hasKey(std::string_view key) const;
    void deleteKey(std::string_view key);
    void deleteAll();
    // Waits until every returned write is committed and makes it durable against power loss
    // (checkpoint + fsync); first tries to write the changes kept in memory, if any (those the journal
    // still holds are synced with it). Waits up to half a second for locks, so not for every frame.
    void flush();
    // Every stored key with its type and value, sorted by key bytes.
    std::vector<SettingEntry> entries() const;
    // The store file; empty for an in-memory store (also when open() had to fall back to memory
    // without the file's contents). A store working on a copy of its file still names the file.
    const std::filesystem::path& file() const;
    // Changes kept in memory that the file does not have yet (a deleteAll() counts as one), once the
    // store's thread has tried every write made before the call.
    size_t unsavedChanges() const;

private:
    explicit SettingsStore(std::unique_ptr<SettingsStoreImpl> impl);
    std::unique_ptr<SettingsStoreImpl> impl_;
};

// The process-wide store that game code uses. Until installSettings() is called it is an in-memory
// store (a null-object service, never a null pointer). It survives scene loads.
SettingsStore& settings();
// Replaces the process-wide store; a null pointer installs a fresh in-memory store.
void installSettings(std::unique_ptr<SettingsStore> store);

}  // namespace kv
