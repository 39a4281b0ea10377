// A store file that is not a usable store must cost the player nothing more than that file: it is
// reported once, kept aside with its bytes intact, and the game goes on with an empty working store.
// A file that cannot even be read is not shown to be bad, so it is left as it is.
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log.h"
#include "platform/store/settings_store.h"
#include "store_test_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using storetest::healthyStoreBytes;
using storetest::integrityOf;
using storetest::readBytes;
using storetest::TempDir;
using storetest::writeBytes;

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

void execOrFail(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

std::string sqliteFileWith(const char* sql) {
    TempDir dir;
    fs::path file = dir.path() / "other.db";
    execOrFail(file, sql);
    return readBytes(file);
}

int linesAt(const LogCapture& capture, LogLevel level) {
    int n = 0;
    for (const LogEntry& e : capture.entries()) n += e.level == level;
    return n;
}

int errorLines(const LogCapture& capture) {
    return linesAt(capture, LogLevel::Error);
}

std::string allLines(const LogCapture& capture) {
    std::string text;
    for (const LogEntry& e : capture.entries()) text += "\n    " + e.text;
    return text;
}

// Opens the store on `file` and uses it. Returns what went wrong, one line per problem. Uses no
// test macros so that it can run in a child process with fewer privileges.
std::vector<std::string> openAndUse(const fs::path& file, bool expectFileBacked) {
    std::vector<std::string> problems;
    LogCapture capture;
    auto store = SettingsStore::open(file);
    if (!store) return {"open() returned null"};
    if (errorLines(capture) != 1) {
        problems.push_back("expected exactly one error line, got " + std::to_string(errorLines(capture)) +
                           ":" + allLines(capture));
    }
    for (const LogEntry& e : capture.entries()) {
        if (e.text.find('\n') != std::string::npos)
            problems.push_back("a log line spans several lines: " + e.text);
    }
    bool named = false;
    for (const LogEntry& e : capture.entries()) {
        named = named || (e.level == LogLevel::Error && e.text.find(file.string()) != std::string::npos);
    }
    if (!named) problems.push_back("no error line names " + file.string() + ":" + allLines(capture));
    if (expectFileBacked && store->file() != file) {
        problems.push_back("expected a new store file in place, got '" + store->file().string() + "'");
    }
    if (!expectFileBacked && !store->file().empty()) {
        problems.push_back("expected an in-memory store, got '" + store->file().string() + "'");
    }
    if (!store->entries().empty()) problems.push_back("the new store is not empty");
    capture.clear();
    store->setInt("gem", 5);
    store->setString("Vedo roz Uvevi:", "Bought");
    if (store->getInt("gem") != 5 || store->getString("Vedo roz Uvevi:") != "Bought") {
        problems.push_back("the store does not keep what was written");
    }
    if (errorLines(capture) != 0)
        problems.push_back("using the new store logged errors:" + allLines(capture));
    return problems;
}

constexpr uid_t kNobody = 65534;

// Runs openAndUse() as an unprivileged user, because root reads files whatever their permissions.
// Returns false (with `skipReason`) if this process cannot drop its privileges.
bool openAndUseUnprivileged(const fs::path& file, bool expectFileBacked, std::vector<std::string>* problems,
                            std::string* skipReason) {
    int fds[2];
    if (::pipe(fds) != 0) {
        *skipReason = "pipe() failed";
        return false;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string report;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            report = "SKIP cannot switch to an unprivileged user";
        } else {
            for (const std::string& p : openAndUse(file, expectFileBacked)) report += p + "\n";
        }
        for (size_t done = 0; done < report.size();) {
            ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (report.rfind("SKIP ", 0) == 0) {
        *skipReason = report.substr(5);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) problems->push_back("the child process failed");
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) problems->push_back(line);
    return true;
}

struct BadFileCase {
    const char* name;
    std::function<std::string()> bytes;  // the file's content; null for a directory
    fs::perms mode =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    bool folderWritable = true;  // false: the file cannot be moved aside, so the store falls back to memory
    bool unprivileged = false;   // must be opened by a user whom permissions apply to
    // Nothing shows the file is bad (it cannot even be read), so it may be a sound store: left alone.
    bool mayBeSound = false;
};

void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

class BadStoreFile : public ::testing::TestWithParam<BadFileCase> {
protected:
    TempDir dir_;
};

TEST_P(BadStoreFile, IsReportedOnceKeptAsideAndReplacedByAWorkingStore) {
    const BadFileCase& c = GetParam();
    const fs::path folder = dir_.path() / "data";
    const fs::path file = folder / "settings.db";
    const fs::path aside = folder / "settings.db.broken-1";
    fs::create_directory(folder);

    const bool directory = !c.bytes;
    std::string original;
    if (directory) {
        fs::create_directory(file);
        writeBytes(file / "inside.txt", "keep me");
    } else {
        original = c.bytes();
        writeBytes(file, original);
        fs::permissions(file, c.mode);
    }
    const bool moved = !directory && c.folderWritable && !c.mayBeSound;

    std::vector<std::string> problems;
    const bool asRoot = ::geteuid() == 0;
    if (c.unprivileged && asRoot) {
        // Hand the case to the unprivileged user: it owns the data folder (when it may write there)
        // and the file, and can reach the folder.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        if (c.folderWritable) {
            ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
        std::string skipReason;
        if (!openAndUseUnprivileged(file, moved, &problems, &skipReason)) {
            GTEST_SKIP() << "running as root and " << skipReason << "; root reads any file, so this case "
                         << "cannot be shown here";
        }
    } else {
        if (!c.folderWritable) fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        problems = openAndUse(file, moved);
        fs::permissions(folder, fs::perms::owner_all);
    }
    for (const std::string& p : problems) ADD_FAILURE() << p;

    if (moved) {
        ASSERT_TRUE(fs::is_regular_file(aside)) << "the bad file was not kept aside";
        fs::permissions(aside, fs::perms::owner_read, fs::perm_options::add);  // for the no-permission row
        EXPECT_TRUE(readBytes(aside) == original) << "the file kept aside does not have the original bytes";
        // The new store in its place kept what was written, across a reopen.
        LogCapture capture;
        auto store = SettingsStore::open(file);
        EXPECT_EQ(errorLines(capture), 0) << allLines(capture);
        EXPECT_EQ(store->getInt("gem"), 5);
        EXPECT_EQ(store->getString("Vedo roz Uvevi:"), "Bought");
    } else {
        EXPECT_FALSE(fs::exists(aside));
        if (directory) {
            EXPECT_TRUE(fs::is_directory(file));
            EXPECT_EQ(readBytes(file / "inside.txt"), "keep me");
        } else {
            if (::geteuid() == 0) fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
            EXPECT_TRUE(readBytes(file) == original)
                << "a file that could not be moved, or may be sound, must be left untouched";
        }
    }
}

std::string cutTo(std::string bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

const BadFileCase kBadFiles[] = {
    {"RandomBytes", [] { return randomBytes(8192, 1); }},
    {"SqliteHeaderThenGarbage", [] { return std::string("SQLite format 3", 16) + randomBytes(8176, 2); }},
    {"TruncatedStore",
     [] {
         std::string s = healthyStoreBytes();
         return cutTo(s, s.size() / 2 + 123);
     }},
    {"StoreCutInsideItsHeader", [] { return cutTo(healthyStoreBytes(), 60); }},
    {"EmptyFile", [] { return std::string(); }},
    {"DamagedTablePage",
     [] {
         std::string s = healthyStoreBytes();
         // Page 2 is the settings table's root; its first byte is the b-tree page type.
         size_t pageSize = (static_cast<unsigned char>(s[16]) << 8) | static_cast<unsigned char>(s[17]);
         s.at(pageSize) = '\x42';  // no such page type
         return s;
     }},
    {"OtherDatabase", [] { return sqliteFileWith("CREATE TABLE scores (name TEXT, points INTEGER);"); }},
    {"SettingsTableOfAnotherShape",
     [] { return sqliteFileWith("CREATE TABLE settings (name TEXT PRIMARY KEY, number INTEGER);"); }},
    {"SettingsTableWithoutUniqueKeys",
     [] { return sqliteFileWith("CREATE TABLE settings (key TEXT, type TEXT, value);"); }},
    {"Directory", nullptr},
    {"NoReadPermission", [] { return healthyStoreBytes(); }, fs::perms::none, true, true, true},
    {"GarbageInAFolderThatCannotBeWritten", [] { return randomBytes(4096, 3); },
     fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, false,
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadStoreFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Around the table ---------------------------------------------------------------------------------

class StoreFileOnOpen : public ::testing::Test {
protected:
    TempDir dir_;
    fs::path file_ = dir_.path() / "settings.db";
    fs::path aside(int n) const { return file_.string() + ".broken-" + std::to_string(n); }
};

TEST_F(StoreFileOnOpen, AHealthyStoreIsNeitherReportedNorMoved) {
    const std::string bytes = healthyStoreBytes();
    writeBytes(file_, bytes);
    LogCapture capture;
    auto store = SettingsStore::open(file_);
    EXPECT_EQ(errorLines(capture), 0) << allLines(capture);
    EXPECT_EQ(linesAt(capture, LogLevel::Warning), 0) << allLines(capture);
    EXPECT_FALSE(fs::exists(aside(1)));
    EXPECT_EQ(store->file(), file_);
    EXPECT_EQ(store->entries().size(), 402u);
    EXPECT_EQ(store->getString("key27"), std::string(80, 'b'));
}

TEST_F(StoreFileOnOpen, ASecondBadFileNeverReplacesOneKeptAsideBefore) {
    writeBytes(file_, "first garbage, long enough to be anything");
    SettingsStore::open(file_).reset();
    writeBytes(file_, "second garbage");
    LogCapture capture;
    auto store = SettingsStore::open(file_);
    EXPECT_EQ(readBytes(aside(1)), "first garbage, long enough to be anything");
    EXPECT_EQ(readBytes(aside(2)), "second garbage");
    EXPECT_TRUE(capture.contains(aside(2).string()));
    EXPECT_EQ(store->file(), file_);
}

// Makes a store with `key` written and returns the bytes of its WAL as they are while it is open
// (the state a crash leaves behind).
std::string walOfAnOpenStoreWith(const fs::path& folder, const char* key) {
    fs::path file = folder / "wal-source.db";
    auto store = SettingsStore::open(file);
    for (int i = 0; i < 50; ++i) store->setInt(key + std::to_string(i), i);
    std::string wal = readBytes(file.string() + "-wal");
    EXPECT_GT(wal.size(), 32u);
    return wal;
}

TEST_F(StoreFileOnOpen, ABadFileTakesItsWalAlongSoTheNewStoreStartsClean) {
    const std::string wal = walOfAnOpenStoreWith(dir_.path(), "old");
    const std::string garbage = randomBytes(4096, 4);
    writeBytes(file_, garbage);
    writeBytes(file_.string() + "-wal", wal);

    auto store = SettingsStore::open(file_);
    EXPECT_EQ(readBytes(aside(1)), garbage);
    EXPECT_EQ(readBytes(aside(1).string() + "-wal"), wal);
    EXPECT_EQ(store->file(), file_);
    EXPECT_TRUE(store->entries().empty());
    store->setInt("gem", 1);
    EXPECT_EQ(integrityOf(file_), "ok");
}

TEST_F(StoreFileOnOpen, AWalLeftWithoutItsDatabaseIsNotReplayedIntoANewStore) {
    const std::string wal = walOfAnOpenStoreWith(dir_.path(), "old");
    writeBytes(file_.string() + "-wal", wal);

    LogCapture capture;
    auto store = SettingsStore::open(file_);
    EXPECT_EQ(errorLines(capture), 0) << allLines(capture);
    EXPECT_TRUE(capture.contains(file_.string()));  // a warning says where the WAL went
    EXPECT_EQ(readBytes(aside(1).string() + "-wal"), wal);
    EXPECT_TRUE(store->entries().empty());
    store->setInt("gem", 1);
    EXPECT_EQ(integrityOf(file_), "ok");
}

TEST_F(StoreFileOnOpen, LeftoversOfAnInterruptedCreationAreNotMistakenForAStore) {
    writeBytes(file_.string() + ".new", "half-made");
    writeBytes(file_.string() + ".new-journal", "half-made journal");
    LogCapture capture;
    auto store = SettingsStore::open(file_);
    EXPECT_EQ(errorLines(capture), 0) << allLines(capture);
    EXPECT_EQ(store->file(), file_);
    EXPECT_FALSE(fs::exists(file_.string() + ".new"));
    EXPECT_FALSE(fs::exists(file_.string() + ".new-journal"));
    store->setInt("gem", 2);
    EXPECT_EQ(SettingsStore::open(file_)->getInt("gem"), 2);
}

}  // namespace
}  // namespace kv
