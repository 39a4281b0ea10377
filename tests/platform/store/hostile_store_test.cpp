// The game on a store file that was damaged or edited by hand, through the game binary: whatever the
// file holds, the game starts, says in its log what it could not use, and its state dump is written.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>

#include "store_test_files.h"
#include "support/run_game.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using storetest::readBytes;
using storetest::writeBytes;

// A store as a player's second session finds it: the first-start grant already spent on the first
// vehicle, so the game adds nothing of its own to what the file says.
void writeSoundStore(const fs::path& file) {
    auto store = SettingsStore::open(file);
    store->setInt("FirstTime", 1);
    store->setInt("gem", 777);
    store->setInt("gear", 10);
    store->setInt("selectedVehicle", 0);
    store->setString("Tollo Spark:", "Bought");
}

// Runs SQL on the file as another tool would, the store's typing rules switched off.
void edit(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    const int rc =
        sqlite3_exec(db, ("PRAGMA ignore_check_constraints = ON; " + sql).c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Four bytes of one key in the key index changed: the table is untouched, so SQLite's quick check
// passes the file, and only the full check sees the index no longer matches its table.
void damageTheKeyIndex(const fs::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                       "WHERE type = 'index' AND tbl_name = 'settings'",
                       -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    const std::size_t page = static_cast<std::size_t>(sqlite3_column_int(s, 0));
    const std::size_t size = static_cast<std::size_t>(sqlite3_column_int(s, 1));
    sqlite3_finalize(s);
    sqlite3_close(db);
    std::string bytes = readBytes(file);
    const std::size_t at = bytes.find("gear", (page - 1) * size);
    ASSERT_LT(at, page * size) << "the key is not on the index's page";
    bytes.replace(at, 4, "\xff\xfe\xfd\xfc");
    writeBytes(file, bytes);
    ASSERT_NE(storetest::integrityOf(file), "ok");
}

TEST(HostileStoreTest, ADamagedOrEditedStoreIsLoggedAndTheGameStillStartsAndDumps) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* logSays;
        // The dump's settings afterwards: the key, and its value (nullptr: absent).
        std::vector<std::pair<const char*, std::optional<nlohmann::json>>> then;
    };
    const Case cases[] = {
        {"four bytes of the key index",
         damageTheKeyIndex,
         "(integrity_check: ",
         // Moved aside, and the new store's first start grants and buys again.
         {{"Tollo Spark:", "Bought"}}},
        // A row whose value breaks its type's CHECK is damage the full check finds; an integer
        // beyond 32 bits is one it lets through.
        {"ints beyond 32 bits",
         [](const fs::path& f) {
             edit(f,
                  "UPDATE settings SET value = 5000000000 WHERE key = 'gear';"
                  "UPDATE settings SET value = -9999999999 WHERE key = 'selectedVehicle';");
         },
         "2 values cannot be read (an int beyond 32 bits, or a type and value that do not match); read as "
         "their defaults: 'gear' (int) 'selectedVehicle' (int)",
         {{"gear", std::nullopt}, {"selectedVehicle", std::nullopt}, {"gem", 777}}},
        {"a text that is not UTF-8",
         [](const fs::path& f) {
             edit(f, "INSERT INTO settings VALUES ('userID', 'string', CAST(X'FF41' AS TEXT));");
         },
         nullptr,
         {{"userID",
           "\xEF\xBF\xBD"
           "A"},
          {"gem", 777}}},
        {"a gem balance at the bottom of int32",
         [](const fs::path& f) { edit(f, "UPDATE settings SET value = -2147483648 WHERE key = 'gem';"); },
         "the stored gem balance -2147483648 is out of its range (0 to 2147483647); it is set to 0",
         {{"gem", 0}, {"gear", 10}}},
        {"a negative gear balance",
         [](const fs::path& f) { edit(f, "UPDATE settings SET value = -3 WHERE key = 'gear';"); },
         "the stored gear balance -3 is out of its range",
         {{"gear", 0}, {"gem", 777}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = test::freshDir("hostile-store");
        writeSoundStore(dir / "settings.db");
        c.spoil(dir / "settings.db");
        const test::GameRun run = test::runGame({"--headless", "--frames", "2", "--data-dir", dir.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_TRUE(run.state.is_object()) << run.out.substr(0, 300);
        const std::string log = readBytes(dir / "korvela.log");
        if (c.logSays) {
            EXPECT_NE(log.find(c.logSays), std::string::npos) << log;
        }
        const nlohmann::json& settings = run.state["settings"];
        for (const auto& [key, value] : c.then) {
            if (!value) {
                EXPECT_FALSE(settings.contains(key)) << key << ": " << settings.dump();
            } else {
                ASSERT_TRUE(settings.contains(key)) << key << ": " << settings.dump();
                EXPECT_EQ(settings[key]["value"], *value) << key;
            }
        }
    }
}

}  // namespace
}  // namespace kv
