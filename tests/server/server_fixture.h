#pragma once
// A fresh korvela-server per test, with a test config that adds a summed statistic (so a lost or
// doubled update shows in the total), and a fingerprint of everything it has stored.
#include <sqlite3.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/api_client.h"
#include "support/run_game.h"
#include "support/server_process.h"

namespace kv::test {

inline const char* const weekly = "TarmishWeeklyLeaderBoard";

inline std::filesystem::path testConfig() {
    return writeFile("statistics.json", R"({"statistics": [
        {"name": "TarmishWeeklyLeaderBoard", "aggregation": "max", "reset": "weekly"},
        {"name": "TestTotal", "aggregation": "sum", "reset": "never"}]})");
}

// Every row the server holds, as text, read straight from its database file.
inline std::string storedFingerprint(const std::filesystem::path& dataDir) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2((dataDir / "korvela-server.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return "unreadable";
    }
    for (const char* sql :
         {"SELECT player_id, custom_id, display_name, name_key FROM players ORDER BY player_id",
          "SELECT ticket_hash FROM tickets ORDER BY ticket_hash",
          "SELECT update_id, player_id, statistic, value FROM statistic_updates ORDER BY update_id",
          "SELECT statistic, version, player_id, value FROM statistic_values ORDER BY 1, 2, 3"}) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const auto* t = sqlite3_column_text(s, c);
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
                out += '|';
            }
            out += '\n';
        }
        sqlite3_finalize(s);
        out += "--\n";
    }
    sqlite3_close(db);
    return out;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void start(std::vector<std::string> extra = {}) {
        server.reset();
        if (dataDir.empty()) dataDir = freshDir("server");
        extra.insert(extra.begin(), {"--config", config.string()});
        server = std::make_unique<ServerProcess>(dataDir, extra);
        ASSERT_TRUE(server->ok()) << "korvela-server did not start";
        api = std::make_unique<ApiClient>(server->port());
    }
    std::filesystem::path config = testConfig();
    std::filesystem::path dataDir;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<ApiClient> api;
};

}  // namespace kv::test
