#pragma once
// Opening a store file: telling a broken file (to be moved aside) from a sound one that cannot be used
// right now (left alone), the checks a hostile file must pass, and the first-start build of a new file.
// Private to the store.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/store/table.h"

namespace kv::store {

namespace fs = std::filesystem;

enum class OpenFailure {
    None,
    Bad,          // not a store, or a damaged one: move it aside
    Unavailable,  // may well be a sound store that cannot be used right now: leave it alone
};

struct OpenAttempt {
    // Set when failure is None; also when Unavailable and the contents could be read through it.
    std::unique_ptr<Connection> connection;
    OpenFailure failure = OpenFailure::None;
    std::string reason;
};

// Opens an existing file and checks that it is a sound store that can be written now. When it is sound
// but cannot be written (read-only, locked by another process, a full disk, ...), the result is
// Unavailable and still carries the connection, so its contents can be read.
OpenAttempt openExistingStore(const fs::path& file);

// A read-only connection that can read a sound store which cannot be opened for writing. A store in WAL
// mode needs its shared-memory file even to be read; where that file cannot be made (a read-only
// folder) and no log is left beside it, the database file alone holds everything, and SQLite may read
// it as unchanging.
std::unique_ptr<Connection> openForReading(const fs::path& file);

// Builds a new store next to `file` under a temporary name and renames it into place, so a crash
// at any moment leaves either no store file or a complete one, never an empty or half-made file
// that the next start would take for a broken store. On failure, says why in `why`.
bool createStoreFile(const fs::path& file, std::string* why);

}  // namespace kv::store
