#pragma once
// The embedded store: one SQLite database in write-ahead-log mode in the data folder.
#include <filesystem>
#include <memory>

#include "storage.h"

namespace kvs {

// Throws StorageError when the database cannot be opened or set up.
std::unique_ptr<Storage> openSqliteStorage(const std::filesystem::path& file);

}  // namespace kvs
