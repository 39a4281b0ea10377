#pragma once
// The embedded store: one SQLite database in write-ahead-log mode in the data folder.
#include <filesystem>
#include <memory>
#include <string>

#include "storage.h"

namespace kvs {

// Custom ids are kept as HMAC-SHA-256 under `idKey`; an older database is migrated on open.
// Throws StorageError when the database cannot be opened or set up, or was set up with another
// key.
std::unique_ptr<Storage> openSqliteStorage(const std::filesystem::path& file, const std::string& idKey);

}  // namespace kvs
