// What the game relies on from the settings store: values come back exactly as written, with their
// type; absent or differently typed keys read as the caller's default; the file on disk is plain SQL
// that other tools can read; writes reach it within milliseconds and flush() folds them into the file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "platform/store/settings_store.h"
#include "store_test_files.h"

namespace kv {

// Found by argument lookup from the gtest macros, so they live in kv itself.
static bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

static bool operator==(const SettingEntry& a, const SettingEntry& b) {
    if (a.key != b.key || a.type != b.type) return false;
    switch (a.type) {
        case SettingType::Int:
            return a.intValue == b.intValue;
        case SettingType::Float:
            return sameBits(a.floatValue, b.floatValue);
        case SettingType::String:
            return a.stringValue == b.stringValue;
    }
    return false;
}

static void PrintTo(const SettingEntry& e, std::ostream* os) {
    *os << "{" << e.key << ", ";
    switch (e.type) {
        case SettingType::Int:
            *os << "int " << e.intValue;
            break;
        case SettingType::Float:
            *os << "float " << e.floatValue;
            break;
        case SettingType::String:
            *os << "string \"" << e.stringValue << "\"";
            break;
    }
    *os << "}";
}

namespace {

namespace fs = std::filesystem;
using storetest::integrityOf;
using storetest::keyOf;
using storetest::TempDir;

// A plain SQLite connection, as another tool reading the game's file would have.
class RawDb {
public:
    explicit RawDb(const fs::path& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db_);
        }
        sqlite3_busy_timeout(db_, 2000);
    }
    ~RawDb() { sqlite3_close(db_); }
    sqlite3* get() const { return db_; }

    // Every row of a query, each column as text ("NULL" for a null).
    std::vector<std::vector<std::string>> rows(const char* sql) const {
        std::vector<std::vector<std::string>> result;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return result;
        }
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const unsigned char* text = sqlite3_column_text(s, c);
                row.push_back(text ? std::string(reinterpret_cast<const char*>(text),
                                                 static_cast<size_t>(sqlite3_column_bytes(s, c)))
                                   : "NULL");
            }
            result.push_back(row);
        }
        if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
        sqlite3_finalize(s);
        return result;
    }
    std::string value(const char* sql) const {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? "<no row>" : r[0][0];
    }
    void exec(const char* sql) const {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (message ? message : "?");
        }
        sqlite3_free(message);
    }

private:
    sqlite3* db_ = nullptr;
};

int errorLines(const LogCapture& capture) {
    int n = 0;
    for (const LogEntry& e : capture.entries()) n += e.level == LogLevel::Error;
    return n;
}

// ---- Values, for both kinds of store --------------------------------------------------------------

enum class Backing { Memory, File };

void PrintTo(Backing b, std::ostream* os) {
    *os << (b == Backing::Memory ? "in memory" : "file");
}

class SettingsStoreValues : public ::testing::TestWithParam<Backing> {
protected:
    void SetUp() override {
        store_ = GetParam() == Backing::Memory ? SettingsStore::inMemory()
                                               : SettingsStore::open(dir_.path() / "settings.db");
        ASSERT_EQ(store_->file().empty(), GetParam() == Backing::Memory);
    }
    // For the file store, checks the values against a freshly opened store as well, so what the
    // game reads back is what is on disk and not something cached.
    template <typename Check>
    void inEveryView(Check check) {
        check(*store_);
        if (GetParam() == Backing::File) {
            store_.reset();
            store_ = SettingsStore::open(dir_.path() / "settings.db");
            check(*store_);
        }
    }

    TempDir dir_;
    std::unique_ptr<SettingsStore> store_;
};

TEST_P(SettingsStoreValues, IntsRoundTripOverTheWhole32BitRange) {
    const std::vector<int> values = {
        0, 1, -1, 42, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    for (size_t i = 0; i < values.size(); ++i) store_->setInt(keyOf("i", i), values[i]);
    inEveryView([&](const SettingsStore& s) {
        for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(s.getInt(keyOf("i", i), 7), values[i]);
    });
}

TEST_P(SettingsStoreValues, FloatsRoundTripBitForBit) {
    const std::vector<float> values = {0.1f,
                                       -0.0f,
                                       1e-45f,  // smallest subnormal
                                       std::numeric_limits<float>::max(),
                                       std::numeric_limits<float>::lowest(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       123456.789f};
    for (size_t i = 0; i < values.size(); ++i) store_->setFloat(keyOf("f", i), values[i]);
    store_->setFloat("nan", std::numeric_limits<float>::quiet_NaN());
    inEveryView([&](const SettingsStore& s) {
        for (size_t i = 0; i < values.size(); ++i) {
            float got = s.getFloat(keyOf("f", i), 7);
            EXPECT_TRUE(sameBits(got, values[i])) << "stored " << values[i] << ", read " << got;
        }
        EXPECT_TRUE(std::isnan(s.getFloat("nan", 7)));
        EXPECT_TRUE(s.hasKey("nan"));
    });
}

TEST_P(SettingsStoreValues, StringsRoundTripByteForByte) {
    const std::vector<std::string> values = {"",
                                             "Bought",
                                             "quotes ' \" and ; DROP TABLE settings; --",
                                             "Vedo roz Uvevi: \xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x80",
                                             std::string("nul\0inside", 10),
                                             std::string(100000, 'x')};
    for (size_t i = 0; i < values.size(); ++i) store_->setString(keyOf("s", i), values[i]);
    inEveryView([&](const SettingsStore& s) {
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(s.getString(keyOf("s", i), "default"), values[i]) << "value " << i;
        }
    });
}

TEST_P(SettingsStoreValues, KeysAreExactBytes) {
    const std::vector<std::string> keys = {
        "", "gem", "Gem", "gem ", std::string("gem\0", 4), "Vedo roz Uvevi:"};
    for (size_t i = 0; i < keys.size(); ++i) store_->setInt(keys[i], static_cast<int>(i) + 100);
    inEveryView([&](const SettingsStore& s) {
        for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(s.getInt(keys[i]), static_cast<int>(i) + 100);
        EXPECT_EQ(s.entries().size(), keys.size());
    });
}

TEST_P(SettingsStoreValues, AValueOfAnotherTypeReadsAsTheDefault) {
    store_->setInt("int", 5);
    store_->setFloat("float", 2.5f);
    store_->setString("string", "text");
    store_->setString("numeric string", "12");
    store_->setFloat("integral float", 3.0f);
    inEveryView([&](const SettingsStore& s) {
        EXPECT_EQ(s.getInt("int", 77), 5);
        EXPECT_EQ(s.getFloat("int", 7.5f), 7.5f);
        EXPECT_EQ(s.getString("int", "dflt"), "dflt");

        EXPECT_EQ(s.getInt("float", 77), 77);
        EXPECT_EQ(s.getFloat("float", 7.5f), 2.5f);
        EXPECT_EQ(s.getString("float", "dflt"), "dflt");

        EXPECT_EQ(s.getInt("string", 77), 77);
        EXPECT_EQ(s.getFloat("string", 7.5f), 7.5f);
        EXPECT_EQ(s.getString("string", "dflt"), "text");

        // No conversions between look-alikes either.
        EXPECT_EQ(s.getInt("numeric string", 77), 77);
        EXPECT_EQ(s.getInt("integral float", 77), 77);
        EXPECT_EQ(s.getFloat("integral float", 7.5f), 3.0f);
        for (const char* key : {"int", "float", "string"}) EXPECT_TRUE(s.hasKey(key)) << key;
    });
}

TEST_P(SettingsStoreValues, AWriteReplacesValueAndType) {
    store_->setInt("k", 1);
    store_->setString("k", "now a string");
    inEveryView([&](const SettingsStore& s) {
        EXPECT_EQ(s.getInt("k", -1), -1);
        EXPECT_EQ(s.getString("k"), "now a string");
    });
    store_->setFloat("k", 0.5f);
    inEveryView([&](const SettingsStore& s) {
        EXPECT_EQ(s.getString("k", "d"), "d");
        EXPECT_EQ(s.getFloat("k"), 0.5f);
        ASSERT_EQ(s.entries().size(), 1u);
    });
}

TEST_P(SettingsStoreValues, AbsentAndDeletedKeysReadAsDefaults) {
    EXPECT_EQ(store_->getInt("missing"), 0);
    EXPECT_EQ(store_->getFloat("missing"), 0.0f);
    EXPECT_EQ(store_->getString("missing"), "");
    EXPECT_EQ(store_->getInt("missing", -3), -3);
    EXPECT_EQ(store_->getFloat("missing", 1.25f), 1.25f);
    EXPECT_EQ(store_->getString("missing", "fallback"), "fallback");
    EXPECT_FALSE(store_->hasKey("missing"));

    store_->setInt("a", 1);
    store_->setInt("b", 2);
    store_->setInt("c", 3);
    store_->deleteKey("b");
    store_->deleteKey("never there");
    inEveryView([&](const SettingsStore& s) {
        EXPECT_FALSE(s.hasKey("b"));
        EXPECT_EQ(s.getInt("b", -1), -1);
        EXPECT_EQ(s.getInt("a"), 1);
        EXPECT_EQ(s.getInt("c"), 3);
    });
    store_->deleteAll();
    inEveryView([&](const SettingsStore& s) {
        EXPECT_TRUE(s.entries().empty());
        EXPECT_FALSE(s.hasKey("a"));
        EXPECT_EQ(s.getInt("c", -1), -1);
    });
    store_->setInt("a", 9);  // still usable after deleteAll
    EXPECT_EQ(store_->getInt("a"), 9);
}

SettingEntry intEntry(std::string key, int v) {
    return {std::move(key), SettingType::Int, v, 0, ""};
}
SettingEntry floatEntry(std::string key, float v) {
    return {std::move(key), SettingType::Float, 0, v, ""};
}
SettingEntry stringEntry(std::string key, std::string v) {
    return {std::move(key), SettingType::String, 0, 0, std::move(v)};
}

TEST_P(SettingsStoreValues, EntriesListEveryKeyWithItsTypeSortedByKeyBytes) {
    store_->setString("\xC3\xA9t\xC3\xA9", "summer");  // UTF-8 lead bytes sort after ASCII
    store_->setInt("gem", 10);
    store_->setFloat("Vedo roz UveviMaxSpeed", 31.5f);
    store_->setString("Vedo roz Uvevi:", "Bought");
    store_->setInt("gear", -2);
    store_->setInt("ge", 1);
    store_->setInt("gem", 12);  // overwrite: still one entry
    const std::vector<SettingEntry> expected = {
        stringEntry("Vedo roz Uvevi:", "Bought"),
        floatEntry("Vedo roz UveviMaxSpeed", 31.5f),
        intEntry("ge", 1),
        intEntry("gear", -2),
        intEntry("gem", 12),
        stringEntry("\xC3\xA9t\xC3\xA9", "summer"),
    };
    inEveryView([&](const SettingsStore& s) { EXPECT_EQ(s.entries(), expected); });
}

INSTANTIATE_TEST_SUITE_P(Backings, SettingsStoreValues, ::testing::Values(Backing::Memory, Backing::File),
                         [](const auto& info) {
                             return info.param == Backing::Memory ? "InMemory" : "File";
                         });

// ---- The file on disk ------------------------------------------------------------------------------

class SettingsStoreFile : public ::testing::Test {
protected:
    TempDir dir_;
    fs::path file_ = dir_.path() / "settings.db";
};

TEST_F(SettingsStoreFile, AWriteReachesTheFileWithinMilliseconds) {
    auto store = SettingsStore::open(file_);
    store->setInt("gem", 5);
    EXPECT_EQ(storetest::valueSoon(file_, "gem", "5"), "5");
    store->setInt("gem", 6);
    EXPECT_EQ(storetest::valueSoon(file_, "gem", "6"), "6");
    store->deleteKey("gem");
    EXPECT_EQ(storetest::valueSoon(file_, "gem", "<absent>"), "<absent>");
}

TEST_F(SettingsStoreFile, TheTableFollowsTheDocumentedSchema) {
    {
        auto store = SettingsStore::open(file_);
        EXPECT_EQ(store->file(), file_);
        store->setInt("gem", -7);
        store->setFloat("speed", 2.5f);
        store->setString("Vedo roz Uvevi:", "Bought");
        store->setFloat("nan", std::numeric_limits<float>::quiet_NaN());
        store->flush();  // every write in the file now, not a few milliseconds later
        RawDb other(file_);
        EXPECT_EQ(other.value("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(other.value("PRAGMA user_version"), "1");
        const std::vector<std::vector<std::string>> expected = {
            {"Vedo roz Uvevi:", "string", "text", "Bought"},
            {"gem", "int", "integer", "-7"},
            {"nan", "float", "null", "NULL"},
            {"speed", "float", "real", "2.5"},
        };
        EXPECT_EQ(other.rows("SELECT key, type, typeof(value), value FROM settings ORDER BY key"), expected);
        // The table refuses rows that break the documented typing, so a hand edit cannot slip one in.
        EXPECT_NE(sqlite3_exec(other.get(), "INSERT INTO settings VALUES ('bad', 'int', 'text')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_NE(sqlite3_exec(other.get(), "INSERT INTO settings VALUES ('bad', 'bool', 1)", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
    }
    // Closing the last connection folds the WAL into the file; no log is left beside it.
    EXPECT_FALSE(fs::exists(file_.string() + "-wal"));
}

TEST_F(SettingsStoreFile, AStoreMadeByHandWithTheDocumentedSchemaIsAccepted) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    const char* sql =
        "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value);"
        "INSERT INTO settings VALUES ('gem', 'int', 40), ('speed', 'float', 1.5), ('name', 'string', 'x');";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    LogCapture capture;
    auto store = SettingsStore::open(file_);
    EXPECT_EQ(errorLines(capture), 0);
    EXPECT_EQ(store->file(), file_);
    EXPECT_EQ(store->getInt("gem"), 40);
    EXPECT_EQ(store->getFloat("speed"), 1.5f);
    EXPECT_EQ(store->getString("name"), "x");
    store->setInt("gem", 41);
    EXPECT_EQ(storetest::valueSoon(file_, "gem", "41"), "41");
    EXPECT_EQ(RawDb(file_).value("PRAGMA journal_mode"), "wal");
}

fs::path copyOfMainFileAlone(const fs::path& file, const fs::path& to) {
    fs::copy_file(file, to, fs::copy_options::overwrite_existing);
    return to;
}

TEST_F(SettingsStoreFile, FlushFoldsEveryWriteIntoTheDatabaseFileItself) {
    auto store = SettingsStore::open(file_);
    store->setInt("gem", 1);
    store->setString("Vedo roz Uvevi:", "Bought");
    // Before flush the writes live in the WAL only: the database file alone does not have them.
    // (This is what makes the check after flush() mean something.)
    {
        fs::path copy = copyOfMainFileAlone(file_, dir_.path() / "before.db");
        ASSERT_EQ(RawDb(copy).value("SELECT count(*) FROM settings"), "0");
    }
    store->flush();
    fs::path copy = copyOfMainFileAlone(file_, dir_.path() / "after.db");
    RawDb alone(copy);
    EXPECT_EQ(alone.rows("SELECT key, value FROM settings ORDER BY key"),
              (std::vector<std::vector<std::string>>{{"Vedo roz Uvevi:", "Bought"}, {"gem", "1"}}));
    EXPECT_EQ(alone.value("PRAGMA integrity_check"), "ok");
    // The store goes on as before.
    store->setInt("gem", 2);
    EXPECT_EQ(store->getInt("gem"), 2);
}

// Without any flush, the log is copied into the database file in the background once it has grown by a
// thousand pages, and the database file catches up when the game pauses after that; the log is started
// afresh at a pause once it is long, so it stays small over a long session.
TEST_F(SettingsStoreFile, TheLogIsCheckpointedAndStartedAfreshInTheBackground) {
    auto store = SettingsStore::open(file_);
    const fs::path wal = file_.string() + "-wal";
    // A copy taken while a checkpoint writes the file may be torn; it then reads as nothing.
    auto inTheDatabaseFileAlone = [&] {
        fs::path copy = copyOfMainFileAlone(file_, dir_.path() / "alone.db");
        std::error_code ec;
        fs::remove(dir_.path() / "alone.db-wal", ec);
        return storetest::valueIn(copy, "gem");
    };
    std::uintmax_t largestLog = 0;
    int gem = 0;
    constexpr int kRow = 1200;
    for (int row = 0; row < 6; ++row) {
        // A row of pickups, each also rewriting a note of most of a page, so a row writes a page per
        // pickup however many of them one commit takes.
        for (int i = 0; i < kRow; ++i) {
            store->setInt("gem", ++gem);
            store->setString(storetest::keyOf("note", i), std::string(700, static_cast<char>('a' + row)));
        }
        largestLog = std::max(largestLog, fs::file_size(wal));
        // Between rows the game goes on without writing.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (inTheDatabaseFileAlone() != std::to_string(gem) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(inTheDatabaseFileAlone(), std::to_string(gem)) << "after row " << row;
        // The pause goes on: long enough for a log that has grown long to start afresh.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // 7200 pages were written; a log that starts afresh at a pause once it holds 2000 pages never
    // holds more than two rows.
    EXPECT_LT(largestLog, 3u * kRow * 1100) << "the log was never started afresh";
    EXPECT_EQ(store->getInt("gem"), gem);
}

TEST_F(SettingsStoreFile, FlushWhileAnotherProcessReadsKeepsGoingWithoutErrors) {
    auto store = SettingsStore::open(file_);
    store->setInt("gem", 1);
    ASSERT_EQ(storetest::valueSoon(file_, "gem", "1"), "1");
    RawDb reader(file_);
    reader.exec("BEGIN");
    ASSERT_EQ(reader.value("SELECT count(*) FROM settings"), "1");  // holds a snapshot open
    store->setInt("gem", 2);
    LogCapture capture;
    store->flush();
    EXPECT_EQ(errorLines(capture), 0);
    reader.exec("COMMIT");
    EXPECT_EQ(store->getInt("gem"), 2);
    EXPECT_EQ(reader.value("SELECT value FROM settings WHERE key = 'gem'"), "2");
}

TEST_F(SettingsStoreFile, AWriteThatCannotBeCommittedIsKeptInMemoryAndWrittenOnceItCan) {
    auto store = SettingsStore::open(file_);
    store->setInt("gem", 1);
    store->flush();  // in the file before the lock is taken
    RawDb other(file_);
    LogCapture capture;
    other.exec("BEGIN IMMEDIATE");  // another connection holds the write lock past the store's wait
    store->setInt("gem", 2);
    store->setInt("gem", 3);
    store->deleteKey("gear");
    EXPECT_EQ(store->getInt("gem"), 3);      // every read returns the last write
    EXPECT_EQ(store->unsavedChanges(), 2u);  // (also waits for the store's thread to try them)
    EXPECT_EQ(errorLines(capture), 1) << "one line when the file stops taking writes, not one per write";
    EXPECT_TRUE(capture.contains(file_.string()));
    EXPECT_TRUE(capture.contains("'gem'"));
    EXPECT_EQ(other.value("SELECT value FROM settings WHERE key = 'gem'"), "1");
    other.exec("ROLLBACK");

    store->flush();  // tries at once rather than at the next due retry
    EXPECT_EQ(store->unsavedChanges(), 0u);
    EXPECT_EQ(other.value("SELECT value FROM settings WHERE key = 'gem'"), "3");
    EXPECT_EQ(errorLines(capture), 1);
    // Writes go straight to the file again.
    store->setInt("gem", 4);
    EXPECT_EQ(storetest::valueSoon(file_, "gem", "4"), "4");
}

TEST_F(SettingsStoreFile, MissingFoldersAreCreated) {
    fs::path nested = dir_.path() / "a" / "b" / "settings.db";
    LogCapture capture;
    auto store = SettingsStore::open(nested);
    EXPECT_EQ(errorLines(capture), 0);
    EXPECT_EQ(store->file(), nested);
    store->setInt("gem", 4);
    EXPECT_EQ(SettingsStore::open(nested)->getInt("gem"), 4);
}

// ---- The process-wide store -------------------------------------------------------------------------

TEST(ProcessWideSettings, StartsInMemoryAndFollowsWhatIsInstalled) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.db";

    EXPECT_TRUE(settings().file().empty());
    settings().setInt("gem", 3);
    EXPECT_EQ(settings().getInt("gem"), 3);

    installSettings(SettingsStore::open(file));
    EXPECT_EQ(settings().file(), file);
    EXPECT_FALSE(settings().hasKey("gem"));  // the new store, not the in-memory one
    settings().setInt("gear", 8);
    EXPECT_EQ(storetest::valueSoon(file, "gear", "8"), "8");

    installSettings(nullptr);  // never leaves a null store behind
    EXPECT_TRUE(settings().file().empty());
    EXPECT_FALSE(settings().hasKey("gear"));
    settings().setInt("gear", 1);
    EXPECT_EQ(settings().getInt("gear"), 1);
    EXPECT_EQ(SettingsStore::open(file)->getInt("gear"), 8);  // the file was closed intact
}

}  // namespace
}  // namespace kv
