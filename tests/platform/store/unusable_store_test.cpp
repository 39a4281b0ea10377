// A sound store that cannot be used right now (a full disk, a read-only file or folder, another
// process holding its write lock) must cost the player nothing: the file is left exactly as it is, the
// game goes on with its contents in memory, every read returns the last write, and the changes reach
// the file once it can be written again. The conditions are made for real: small tmpfs mounts,
// immutable files and folders, and a second process holding the lock. (This runs as root, where
// permission bits stop nothing; a case is skipped, saying why, where the machine cannot make it.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/log.h"
#include "platform/store/settings_store.h"
#include "store_test_files.h"
#include "unusable_conditions.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using storetest::fillUp;
using storetest::healthyStoreBytes;
using storetest::LockHolder;
using storetest::readBytes;
using storetest::setImmutable;
using storetest::TempDir;
using storetest::TmpfsMount;
using storetest::valueIn;
using storetest::writeBytes;

int errorLines(const LogCapture& capture) {
    int n = 0;
    for (const LogEntry& e : capture.entries()) n += e.level == LogLevel::Error;
    return n;
}

std::string allLines(const LogCapture& capture) {
    std::string text;
    for (const LogEntry& e : capture.entries()) text += "\n    " + e.text;
    return text;
}

class UnusableStore : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(folder_);
        original_ = healthyStoreBytes();
    }
    void TearDown() override {
        setImmutable(folder_, false);
        setImmutable(file_, false);
    }

    // Opens the store and checks that it works on a copy of the file's contents and leaves the file as
    // it is; makes three changes.
    std::unique_ptr<SettingsStore> openAndChange() {
        LogCapture capture;
        auto store = SettingsStore::open(file_);
        EXPECT_EQ(errorLines(capture), 1) << allLines(capture);
        EXPECT_TRUE(capture.contains(file_.string())) << allLines(capture);
        EXPECT_EQ(store->file(), file_) << "the store no longer knows where to save";
        EXPECT_EQ(store->getInt("gem"), 120);
        EXPECT_EQ(store->getString("Vedo roz Uvevi:"), "Bought");
        EXPECT_EQ(store->getString("key29"), std::string(80, 'd'));
        EXPECT_EQ(store->entries().size(), 402u);

        store->setInt("gem", 121);
        store->setString("Strell:", "Bought");
        store->deleteKey("key3");
        EXPECT_EQ(store->getInt("gem"), 121);
        EXPECT_EQ(store->getString("Strell:"), "Bought");
        EXPECT_FALSE(store->hasKey("key3"));
        EXPECT_EQ(store->entries().size(), 402u);
        EXPECT_EQ(store->unsavedChanges(), 3u);
        EXPECT_EQ(errorLines(capture), 1) << "changes kept in memory log nothing more:" << allLines(capture);
        expectFileUntouched();
        return store;
    }

    void expectFileUntouched() const {
        EXPECT_TRUE(readBytes(file_) == original_) << "the store file was changed";
        EXPECT_FALSE(fs::exists(file_.string() + ".broken-1")) << "a sound store was moved aside";
    }

    // Once the file can be written again, a flush writes the kept changes, and a new session has them.
    void expectSavedByFlush(std::unique_ptr<SettingsStore> store) const {
        LogCapture capture;
        store->flush();
        EXPECT_EQ(store->unsavedChanges(), 0u);
        EXPECT_EQ(errorLines(capture), 0) << allLines(capture);
        store.reset();
        auto next = SettingsStore::open(file_);
        EXPECT_EQ(errorLines(capture), 0) << allLines(capture);
        EXPECT_EQ(next->getInt("gem"), 121);
        EXPECT_EQ(next->getString("Strell:"), "Bought");
        EXPECT_FALSE(next->hasKey("key3"));
        EXPECT_EQ(next->getString("key4"), std::string(80, 'e'));
        EXPECT_EQ(next->entries().size(), 402u);
    }

    TempDir dir_;
    fs::path folder_ = dir_.path() / "data";
    fs::path file_ = folder_ / "settings.db";
    std::string original_;
};

TEST_F(UnusableStore, OnAReadOnlyFileSystem) {
    TmpfsMount mount(folder_, "size=4m");
    if (!mount.error().empty()) GTEST_SKIP() << mount.error();
    writeBytes(file_, original_);
    ASSERT_TRUE(mount.setReadOnly(true));
    auto store = openAndChange();
    ASSERT_TRUE(mount.setReadOnly(false));
    expectSavedByFlush(std::move(store));
}

TEST_F(UnusableStore, AnImmutableFile) {
    writeBytes(file_, original_);
    if (!setImmutable(file_, true)) GTEST_SKIP() << "this file system cannot make a file immutable";
    auto store = openAndChange();
    ASSERT_TRUE(setImmutable(file_, false));
    expectSavedByFlush(std::move(store));
}

// The file itself could be written, but its log and index files cannot be made beside it.
TEST_F(UnusableStore, InAFolderWhereNoFileCanBeMade) {
    writeBytes(file_, original_);
    if (!setImmutable(folder_, true)) GTEST_SKIP() << "this file system cannot make a folder immutable";
    auto store = openAndChange();
    ASSERT_TRUE(setImmutable(folder_, false));
    expectSavedByFlush(std::move(store));
}

// A store on a full disk, with `room` bytes left: none at all, or room for the store's index file
// (32 KiB) but not its log, so that the store opens and only writing fails. Before the fix, a full disk
// made the sound store look broken: it was moved aside and the player started with nothing.
class FullDisk : public UnusableStore, public ::testing::WithParamInterface<uintmax_t> {};

TEST_P(FullDisk, LeavesTheStoreAloneAndSavesOnceThereIsRoom) {
    TmpfsMount mount(folder_, "size=1m");
    if (!mount.error().empty()) GTEST_SKIP() << mount.error();
    writeBytes(file_, original_);
    const fs::path filler = folder_ / "filler";
    fillUp(filler);
    fs::resize_file(filler, fs::file_size(filler) - GetParam());
    auto store = openAndChange();
    fs::remove(filler);
    expectSavedByFlush(std::move(store));
}

INSTANTIATE_TEST_SUITE_P(RoomLeft, FullDisk, ::testing::Values(0u, 32u * 1024),
                         [](const auto& info) { return info.param == 0 ? "None" : "ForTheIndexOnly"; });

TEST_F(UnusableStore, WhileAnotherProcessHoldsItsWriteLock) {
    writeBytes(file_, original_);
    LockHolder other(file_);
    ASSERT_TRUE(other.lock());
    auto store = openAndChange();
    ASSERT_TRUE(other.unlock());
    expectSavedByFlush(std::move(store));
}

// ---- Failures that start during a session -----------------------------------------------------------

TEST_F(UnusableStore, ALockTakenDuringASessionHoldsWritesInMemoryUntilItGoes) {
    LockHolder other(file_);
    auto store = SettingsStore::open(file_);
    store->setInt("gem", 10);
    store->flush();  // in the file before the lock is taken
    ASSERT_TRUE(other.lock());

    LogCapture capture;
    for (int gem = 11; gem <= 30; ++gem) store->setInt("gem", gem);  // a row of pickups
    EXPECT_EQ(store->getInt("gem"), 30);
    EXPECT_EQ(store->unsavedChanges(), 1u);  // (also waits for the store's thread to try them)
    EXPECT_EQ(errorLines(capture), 1) << allLines(capture);
    EXPECT_TRUE(capture.contains("'gem'"));
    EXPECT_EQ(valueIn(file_, "gem"), "10");

    ASSERT_TRUE(other.unlock());
    // No flush: the store tries again by itself, about once a second, on its next use.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (store->unsavedChanges() > 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(store->getInt("gem"), 30);
    }
    EXPECT_EQ(store->unsavedChanges(), 0u);
    EXPECT_EQ(valueIn(file_, "gem"), "30");
    EXPECT_TRUE(capture.contains("saved 1 change kept in memory"));
    store->setInt("gem", 31);
    EXPECT_EQ(storetest::valueSoon(file_, "gem", "31"), "31");  // straight to the file again
}

TEST_F(UnusableStore, ADiskThatFillsUpDuringASessionLosesNoWrite) {
    TmpfsMount mount(folder_, "size=1m");
    if (!mount.error().empty()) GTEST_SKIP() << mount.error();
    auto store = SettingsStore::open(file_);
    store->setInt("gem", 1);
    const fs::path filler = folder_ / "filler";
    fillUp(filler);

    LogCapture capture;
    // Large values need new pages of the log, which the full disk refuses.
    for (int i = 0; i < 50; ++i) store->setString(storetest::keyOf("note", i), std::string(3000, 'n'));
    store->setInt("gem", 2);
    EXPECT_GT(store->unsavedChanges(), 0u);  // (also waits for the store's thread to try them)
    EXPECT_EQ(errorLines(capture), 1) << allLines(capture);
    EXPECT_EQ(store->getInt("gem"), 2);
    EXPECT_EQ(store->getString("note49"), std::string(3000, 'n'));

    fs::remove(filler);
    store->flush();
    EXPECT_EQ(store->unsavedChanges(), 0u);
    store.reset();
    auto next = SettingsStore::open(file_);
    EXPECT_EQ(next->getInt("gem"), 2);
    EXPECT_EQ(next->getString("note49"), std::string(3000, 'n'));
}

TEST_F(UnusableStore, ChangesThatCannotBeSavedByTheEndAreNamedInTheLog) {
    writeBytes(file_, original_);
    LockHolder other(file_);
    ASSERT_TRUE(other.lock());
    LogCapture capture;
    {
        auto store = SettingsStore::open(file_);
        store->setInt("gem", 121);
        capture.clear();
    }  // the lock is still held when the game ends
    EXPECT_EQ(errorLines(capture), 1) << allLines(capture);
    EXPECT_TRUE(capture.contains("'gem'")) << allLines(capture);
    EXPECT_TRUE(capture.contains("lost 1 change made")) << allLines(capture);
    expectFileUntouched();
}

}  // namespace
}  // namespace kv
