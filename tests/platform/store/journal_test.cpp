// A write returns before SQLite has it: until then it lives in the journal beside the database
// ("<file>-pending"). These tests kill the process while writes are in the journal only, tear its last
// record, and take the journal away, and check that no write that returned is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log.h"
#include "platform/store/settings_store.h"
#include "store_test_files.h"
#include "unusable_conditions.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using storetest::keyOf;
using storetest::LockHolder;
using storetest::readBytes;
using storetest::TempDir;
using storetest::valueIn;
using storetest::writeBytes;

int errorLines(const LogCapture& capture) {
    int n = 0;
    for (const LogEntry& e : capture.entries()) n += e.level == LogLevel::Error ? 1 : 0;
    return n;
}

fs::path journalOf(const fs::path& file) {
    return file.string() + "-pending";
}

std::uintmax_t sizeOf(const fs::path& p) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(p, ec);
    return ec ? 0 : size;
}

constexpr int kBurst = 3000;
std::string noteFor(int i) {
    return std::to_string(i) + std::string(200 + i % 300, static_cast<char>('a' + i % 26));
}

// Opens the store in a child, makes a burst of writes and kills itself the moment they returned.
// Returns how large the journal was at that moment (-1 if the child did not get that far).
long long burstThenSigkill(const fs::path& file) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        auto store = SettingsStore::open(file);
        for (int i = 0; i < kBurst; ++i) {
            store->setInt(keyOf("k", i), i);
            store->setString(keyOf("n", i), noteFor(i));
            if (i % 10 == 0) store->deleteKey(keyOf("k", i));
        }
        store->setFloat("speed", 1.25f);
        long long journal = static_cast<long long>(sizeOf(journalOf(file)));
        if (::write(fds[1], &journal, sizeof journal) != sizeof journal) ::_exit(1);
        ::kill(::getpid(), SIGKILL);
        ::_exit(2);
    }
    ::close(fds[1]);
    long long journal = -1;
    if (::read(fds[0], &journal, sizeof journal) != sizeof journal) journal = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return journal;
}

// How many writes of burstThenSigkill() a store does not have.
int lostOfTheBurst(const SettingsStore& store) {
    int lost = 0;
    for (int i = 0; i < kBurst; ++i) {
        const bool deleted = i % 10 == 0;
        if (store.hasKey(keyOf("k", i)) == deleted) ++lost;
        if (!deleted && store.getInt(keyOf("k", i), -1) != i) ++lost;
        if (store.getString(keyOf("n", i)) != noteFor(i)) ++lost;
    }
    return lost + (store.getFloat("speed") == 1.25f ? 0 : 1);
}

TEST(StoreJournal, WritesStillInTheJournalWhenTheProcessIsKilledAreCommittedAtTheNextOpen) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.db";
    SettingsStore::open(file)->setInt("k0", -1);  // an older value that the burst deletes

    // The store's thread may, rarely, have committed the whole burst by the kill (the writer was
    // descheduled at the end): that kill tested nothing, so the burst is made again.
    long long journalAtKill = 0;
    for (int attempt = 0; attempt < 5 && journalAtKill <= 0; ++attempt)
        journalAtKill = burstThenSigkill(file);
    ASSERT_GT(journalAtKill, 0) << "every write was already in SQLite at each kill: the kills tested nothing";
    EXPECT_GT(sizeOf(journalOf(file)), 0u) << "the killed process left no journal behind";

    LogCapture capture;
    auto store = SettingsStore::open(file);
    EXPECT_EQ(errorLines(capture), 0);
    EXPECT_TRUE(capture.contains("left in its journal"));
    EXPECT_EQ(lostOfTheBurst(*store), 0);
    // Committed, not just read back: another tool sees them, and the journal is empty again.
    store->flush();
    EXPECT_EQ(valueIn(file, "k1"), "1");
    EXPECT_EQ(valueIn(file, "speed"), "1.25");
    EXPECT_EQ(sizeOf(journalOf(file)), 0u);
}

// The journal's records, built by hand: body length (u32) | kind (u8) | key length (u32) | key |
// value | 64-bit FNV-1a of everything before it. Kinds: 1 int, 2 float, 3 string, 4 delete, 5 delete all.
std::string record(std::uint8_t kind, std::string_view key, std::string_view value) {
    std::string r(4, '\0');
    r.push_back(static_cast<char>(kind));
    const auto keySize = static_cast<std::uint32_t>(key.size());
    r.append(reinterpret_cast<const char*>(&keySize), 4);
    r += key;
    r += value;
    const auto body = static_cast<std::uint32_t>(r.size() - 4);
    std::memcpy(r.data(), &body, 4);
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char ch : r) {
        h ^= ch;
        h *= 1099511628211ull;
    }
    r.append(reinterpret_cast<const char*>(&h), 8);
    return r;
}

std::string intRecord(std::string_view key, std::int32_t v) {
    return record(1, key, std::string_view(reinterpret_cast<const char*>(&v), 4));
}

struct Torn {
    const char* name;
    std::string (*tear)(std::string last);
};

const Torn kTorn[] = {
    {"OnlyPartOfItsLength", [](std::string r) { return r.substr(0, 2); }},
    {"HalfOfIt", [](std::string r) { return r.substr(0, r.size() / 2); }},
    {"AllButItsLastByte", [](std::string r) { return r.substr(0, r.size() - 1); }},
    {"AWrongChecksum",
     [](std::string r) {
         r.back() = static_cast<char>(r.back() ^ 1);
         return r;
     }},
    {"ALengthPastTheEnd",
     [](std::string r) {
         r[3] = '\x7f';
         return r;
     }},
};

class TornJournal : public ::testing::TestWithParam<Torn> {};

TEST_P(TornJournal, ReplayKeepsEveryRecordBeforeTheTornLastOne) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.db";
    {
        auto store = SettingsStore::open(file);
        store->setInt("gem", 1);
        store->setString("gone", "soon");
        store->setInt("kept", 9);
    }
    ASSERT_EQ(sizeOf(journalOf(file)), 0u) << "a store that closed normally leaves an empty journal";
    const std::string sound = intRecord("gem", 2) + record(3, "name", "Strell") + record(4, "gone", "") +
                              intRecord("gem", 3) + record(2, "speed", std::string("\0\0\x20\x40", 4));
    writeBytes(journalOf(file), sound + GetParam().tear(intRecord("torn", 77)));

    LogCapture capture;
    {
        auto store = SettingsStore::open(file);
        EXPECT_EQ(errorLines(capture), 0);
        EXPECT_TRUE(capture.contains("cut short"));
        EXPECT_EQ(store->getInt("gem"), 3);  // in order: the later record wins
        EXPECT_EQ(store->getString("name"), "Strell");
        EXPECT_FALSE(store->hasKey("gone"));
        EXPECT_EQ(store->getFloat("speed"), 2.5f);
        EXPECT_EQ(store->getInt("kept"), 9);
        EXPECT_FALSE(store->hasKey("torn"));
        store->setInt("after", 5);
    }
    EXPECT_EQ(valueIn(file, "gem"), "3");
    EXPECT_EQ(valueIn(file, "after"), "5");
    EXPECT_EQ(sizeOf(journalOf(file)), 0u);
    EXPECT_EQ(SettingsStore::open(file)->getInt("after"), 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, TornJournal, ::testing::ValuesIn(kTorn),
                         [](const ::testing::TestParamInfo<Torn>& info) {
                             return std::string(info.param.name);
                         });

// A store opened while another is open on the same file (a second game on one data folder, or a tool)
// starts from everything the first has written, committed or still waiting in its journal.
TEST(StoreJournal, AStoreOpenedBesideAnotherStartsFromItsChangesStillInTheJournal) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.db";
    LockHolder holder(file);  // forks: started before any store is open
    auto first = SettingsStore::open(file);
    first->setInt("gem", 1);
    first->flush();
    // With another process holding the write lock, the first store's changes stay in its journal.
    ASSERT_TRUE(holder.lock());
    for (int i = 0; i < 50; ++i) first->setInt(keyOf("k", i), i);
    first->setString("name", "Vedo");
    first->deleteKey("gem");
    ASSERT_EQ(valueIn(file, "name"), "<absent>") << "committed despite the lock: nothing left to test";
    {
        auto second = SettingsStore::open(file);
        EXPECT_EQ(second->getString("name"), "Vedo");
        EXPECT_FALSE(second->hasKey("gem"));
        int missing = 0;
        for (int i = 0; i < 50; ++i) missing += second->getInt(keyOf("k", i), -1) == i ? 0 : 1;
        EXPECT_EQ(missing, 0);
    }
    ASSERT_TRUE(holder.unlock());
    first.reset();  // commits what it kept and empties its journal
    EXPECT_EQ(sizeOf(journalOf(file)), 0u);
    auto reopened = SettingsStore::open(file);
    EXPECT_EQ(reopened->getString("name"), "Vedo");
    EXPECT_FALSE(reopened->hasKey("gem"));
    EXPECT_EQ(reopened->getInt(keyOf("k", 49)), 49);
}

// Without a journal every write is committed before it returns, as if there were none.
struct NoJournal {
    const char* name;
    // Makes the journal of `file` (an existing store) unusable; false when this system cannot.
    bool (*block)(const fs::path& journal);
    void (*unblock)(const fs::path& journal);
};

const NoJournal kNoJournal[] = {
    {"ADirectoryInItsPlace",
     [](const fs::path& journal) {
         fs::remove(journal);
         fs::create_directory(journal);
         writeBytes(journal / "other", "x");
         return true;
     },
     [](const fs::path& journal) { fs::remove_all(journal); }},
    {"AnImmutableJournal", [](const fs::path& journal) { return storetest::setImmutable(journal, true); },
     [](const fs::path& journal) { storetest::setImmutable(journal, false); }},
};

class UnusableJournal : public ::testing::TestWithParam<NoJournal> {};

TEST_P(UnusableJournal, EveryWriteIsCommittedBeforeItReturns) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.db";
    SettingsStore::open(file)->setInt("gem", 1);
    const fs::path journal = journalOf(file);
    if (!GetParam().block(journal)) GTEST_SKIP() << "this file system cannot make " << GetParam().name;
    // A kill right after the writes returned loses none of them.
    ASSERT_GE(burstThenSigkill(file), 0);
    {
        LogCapture capture;
        auto store = SettingsStore::open(file);
        EXPECT_EQ(store->file(), file);
        EXPECT_EQ(errorLines(capture), 0);
        EXPECT_TRUE(capture.contains("journal")) << "the log says the journal cannot be used";
        EXPECT_EQ(lostOfTheBurst(*store), 0);
        for (int gem = 2; gem <= 40; ++gem) {
            store->setInt("gem", gem);
            ASSERT_EQ(valueIn(file, "gem"), std::to_string(gem)) << "a write was not in the file at once";
        }
        store->setString("name", "Vedo");
        store->deleteKey("gem");
        EXPECT_EQ(valueIn(file, "name"), "Vedo");
        EXPECT_EQ(valueIn(file, "gem"), "<absent>");
        EXPECT_EQ(store->unsavedChanges(), 0u);
    }
    GetParam().unblock(journal);
    EXPECT_EQ(SettingsStore::open(file)->getString("name"), "Vedo");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableJournal, ::testing::ValuesIn(kNoJournal),
                         [](const ::testing::TestParamInfo<NoJournal>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kv
