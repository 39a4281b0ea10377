#pragma once
// The store's files on disk: names beside the database, renames that never replace, syncs, and the
// moving aside of a file that is not a sound store (kept, never deleted). Private to the store.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kv::store {

namespace fs = std::filesystem;

// The journal beside the database: writes that returned but may not be committed to it yet.
constexpr const char* kPendingSuffix = "-pending";

std::string quoted(const fs::path& file);
fs::path withSuffix(const fs::path& file, std::string_view suffix);
bool pathExists(const fs::path& p);
// A journal is left behind empty at every normal end; only one with records belongs to a store.
bool holdsPendingChanges(const fs::path& file);
// rename() that refuses to replace an existing target, so moving a file aside can never destroy
// an earlier moved-aside file. Returns 0 or an errno value.
int renameNoReplace(const fs::path& from, const fs::path& to);
// fsync() of a path opened with `flags`. Returns 0 or an errno value.
int fsyncPath(const fs::path& p, int flags);
fs::path parentOf(const fs::path& file);
// Renames `file` (when `withMain`) and its -wal/-shm/-pending companions to "<file>.broken-N..." with
// the first N that is free for all four. A WAL left behind would otherwise be replayed into the new
// store created in the file's place. Returns the new name of the main file, or nullopt with `why`.
std::optional<fs::path> moveAside(const fs::path& file, bool withMain, std::string* why);

}  // namespace kv::store
