#pragma once
// What the store's tests share: a scratch folder of their own, key names, file bytes, a healthy store,
// and a raw integrity check of a store file.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/store/settings_store.h"

namespace kv::storetest {

namespace fs = std::filesystem;

// Builds "<prefix><n>" (and keeps GCC 12 from a false -Wrestrict alarm on `"x" + std::to_string(n)`).
inline std::string keyOf(std::string_view prefix, long long n) {
    std::string key(prefix);
    key += std::to_string(n);
    return key;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "korvela-store-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // Undo any permission a test took away, so everything can be removed.
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
             it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The bytes of a healthy, closed store: "gem" 120, "Vedo roz Uvevi:" "Bought", and 400 strings
// "key0".. of 80 letters each ("key<i>" holds letter 'a' + i % 26), enough to span several pages.
inline std::string healthyStoreBytes() {
    TempDir dir;
    fs::path file = dir.path() / "healthy.db";
    {
        auto store = SettingsStore::open(file);
        for (int i = 0; i < 400; ++i) {
            store->setString(keyOf("key", i), std::string(80, static_cast<char>('a' + i % 26)));
        }
        store->setInt("gem", 120);
        store->setString("Vedo roz Uvevi:", "Bought");
    }
    return readBytes(file);
}

// The value of `key` as another tool reading the file sees it ("<absent>" if there is none).
inline std::string valueIn(const fs::path& file, const char* key) {
    sqlite3* db = nullptr;
    std::string value = "<absent>";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &s, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
            if (sqlite3_step(s) == SQLITE_ROW)
                value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return value;
}

// Another process sees a write a few milliseconds after it returned: the value of `key` in the file
// once it is `expected`, or what it still is after ten seconds (a loaded machine may be slow).
inline std::string valueSoon(const fs::path& file, const char* key, const std::string& expected) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string value = valueIn(file, key);
    while (value != expected && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        value = valueIn(file, key);
    }
    return value;
}

// PRAGMA integrity_check through a plain connection: "ok", or what is wrong.
inline std::string integrityOf(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        } else {
            result = sqlite3_errmsg(db);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

}  // namespace kv::storetest
