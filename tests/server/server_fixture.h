#pragma once
// A fresh korvela-server per test on either store, with a test config that adds a summed
// statistic (so a lost or doubled update shows in the total), and a fingerprint of everything
// it has stored.
#include <sqlite3.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/api_client.h"
#include "support/run_game.h"
#include "support/server_process.h"
#include "support/service_process.h"

namespace kv::test {

inline const char* const weekly = "TarmishWeeklyLeaderBoard";

enum class Store { Sqlite, Postgres };

inline std::string storeName(const ::testing::TestParamInfo<Store>& info) {
    return info.param == Store::Sqlite ? "Sqlite" : "Postgres";
}

inline std::filesystem::path testConfig() {
    return writeFile("statistics.json", R"({"statistics": [
        {"name": "TarmishWeeklyLeaderBoard", "aggregation": "max", "reset": "weekly", "runs": "trusted"},
        {"name": "TestTotal", "aggregation": "sum", "reset": "never"}]})");
}

// What every store holds, in one order, so two stores and two moments compare as text.
inline const char* const fingerprintQueries[] = {
    "SELECT player_id, custom_id_hash, display_name, name_key, name_look_key FROM players ORDER BY player_id",
    "SELECT ticket_hash FROM tickets ORDER BY ticket_hash",
    "SELECT update_id, player_id, statistic, value FROM statistic_updates ORDER BY update_id",
    "SELECT statistic, version, player_id, value FROM statistic_values ORDER BY 1, 2, 3",
    "SELECT game_id, placement, creative_id, event, completion FROM ad_events ORDER BY event_id"};

// The rows of one query on a server's database file, a line a row, values ending in '|', NULL as
// "NULL".
inline std::string storedRows(const std::filesystem::path& dataDir, const char* sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2((dataDir / "korvela-server.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return "unreadable";
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) out = "unreadable";
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            const auto* t = sqlite3_column_text(s, c);
            out += t ? reinterpret_cast<const char*>(t) : "NULL";
            out += '|';
        }
        out += '\n';
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// The same from a PostgreSQL database.
inline std::string storedRows(const PostgresCluster& cluster, const std::string& connection,
                              const char* sql) {
    std::string out;
    for (const auto& row : cluster.query(connection, sql)) {
        for (const std::string& v : row) out += v + '|';
        out += '\n';
    }
    return out;
}

// The server under test, its store chosen by the test's parameter. `start()` (re)starts it on
// the same store with other options.
class ServerTest : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override {
        useNewStore();
        if (!IsSkipped()) start();
    }
    // The next start() uses a store of its own, empty; skips the test where PostgreSQL cannot run.
    void useNewStore() {
        if (GetParam() == Store::Postgres && !sharedPostgres().ok())
            GTEST_SKIP() << "PostgreSQL cannot run here: " << sharedPostgres().error();
        storeArgs = newStore();
    }
    // Arguments that give a server a store of its own, empty.
    std::vector<std::string> newStore() {
        if (GetParam() == Store::Sqlite) return {"--data-dir", freshDir("server").string()};
        std::vector<std::string> args = {"--postgres", sharedPostgres().createDatabase()};
        for (const std::string& a : idKeyArgs()) args.push_back(a);
        return args;
    }
    void start(std::vector<std::string> extra = {}) {
        server.reset();
        extra.insert(extra.begin(), {"--config", config.string()});
        extra.insert(extra.begin(), storeArgs.begin(), storeArgs.end());
        server = std::make_unique<ServerProcess>(std::filesystem::path(), extra);
        ASSERT_TRUE(server->ok()) << "korvela-server did not start: " << server->errors();
        api = std::make_unique<ApiClient>(server->port());
    }
    // What one query reads from the store now.
    std::string rows(const char* sql) const {
        if (GetParam() == Store::Sqlite) return storedRows(std::filesystem::path(storeArgs[1]), sql);
        return storedRows(sharedPostgres(), storeArgs[1], sql);
    }
    // Runs `sql` (statements without results) on the store, which need not be set up yet.
    void execute(const std::string& sql) const {
        if (GetParam() == Store::Postgres) {
            sharedPostgres().query(storeArgs[1], sql);
            return;
        }
        sqlite3* db = nullptr;
        const std::filesystem::path file = std::filesystem::path(storeArgs[1]) / "korvela-server.db";
        char* error = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            ADD_FAILURE() << sql.substr(0, 60) << ": " << (error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        sqlite3_close(db);
    }
    // Everything the store holds.
    std::string stored() const {
        std::string out;
        for (const char* sql : fingerprintQueries) out += rows(sql) + "--\n";
        return out;
    }
    std::filesystem::path config = testConfig();
    std::vector<std::string> storeArgs;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<ApiClient> api;
};

}  // namespace kv::test
