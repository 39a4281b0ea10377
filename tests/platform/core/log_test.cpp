// The log file keeps a bounded, rotated history, and debug chatter stays out of it unless asked for.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/log.h"
#include "support/run_game.h"

namespace kv {
namespace {

// Stream buffer iterators skip no white space, so contents and sizes compare byte for byte. A file
// that cannot be opened reads as empty.
std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The log file and level are global, so TearDown closes the one and resets the other before the
// next test.
class LogFileTest : public ::testing::Test {
protected:
    void TearDown() override {
        log::closeFile();
        log::setLevel(LogLevel::Info);
    }
    std::filesystem::path dir = test::freshDir("log");
    std::filesystem::path file = dir / "korvela.log";
};

TEST_F(LogFileTest, RotationKeepsABoundedNumberOfBoundedFilesInOrder) {
    // Up to 200 bytes per file and two old files. The hundred lines come to 1490 bytes, so the
    // earliest ones must be dropped.
    ASSERT_TRUE(log::openFile(file, LogRotation{200, 2}));
    for (int i = 0; i < 100; ++i) log::info("line " + std::to_string(i));
    const auto old1 = dir / "korvela.log.1", old2 = dir / "korvela.log.2";
    ASSERT_TRUE(std::filesystem::exists(old1));
    ASSERT_TRUE(std::filesystem::exists(old2));
    EXPECT_FALSE(std::filesystem::exists(dir / "korvela.log.3"));
    for (const auto& f : {file, old1, old2}) EXPECT_LE(std::filesystem::file_size(f), 200u) << f;
    // Oldest to newest, the kept lines run on without a gap and end with the last one written.
    const std::string kept = readText(old2) + readText(old1) + readText(file);
    // The first surviving number is read from the text, so the test need not know where rotation
    // cuts. Rebuilding the lines from there to 99 exposes a lost, repeated or split line.
    int first = -1;
    ASSERT_EQ(std::sscanf(kept.c_str(), "[info] line %d", &first), 1);
    std::string expected;
    for (int i = first; i < 100; ++i) expected += "[info] line " + std::to_string(i) + "\n";
    EXPECT_EQ(kept, expected);
}

TEST_F(LogFileTest, AFullFileFromAnEarlierSessionIsRotatedBeforeTheFirstNewLine) {
    // The temporary stream closes at the end of this statement, so all 501 bytes are on disk
    // before the log opens the file.
    std::ofstream(file) << std::string(500, 'x') << "\n";
    ASSERT_TRUE(log::openFile(file, LogRotation{200, 1}));
    log::info("new session");
    EXPECT_EQ(readText(file), "[info] new session\n");
    EXPECT_EQ(readText(dir / "korvela.log.1").size(), 501u);
}

TEST_F(LogFileTest, DebugLinesAreOffUntilTheLevelIsLowered) {
    LogCapture capture;
    ASSERT_TRUE(log::openFile(file));
    log::debug("Shaker");
    log::info("kept");
    log::setLevel(LogLevel::Debug);
    log::debug("now shown");
    log::setLevel(LogLevel::Error);
    log::warning("hidden warning");
    // Read while the log is still open, so written lines must not linger in a buffer.
    EXPECT_EQ(readText(file), "[info] kept\n[debug] now shown\n");
    EXPECT_EQ(capture.entries().size(), 4u) << "tests still see every line";
}

TEST(LogLevelTest, NamesParseInAnyCaseAndNothingElse) {
    const std::pair<const char*, std::optional<LogLevel>> cases[] = {
        {"debug", LogLevel::Debug}, {"INFO", LogLevel::Info},    {"Warning", LogLevel::Warning},
        {"error", LogLevel::Error}, {"", std::nullopt},          {"verbose", std::nullopt},
        {"debug ", std::nullopt},   {"debugging", std::nullopt},
    };
    // The whole text must match: a trailing space or a longer word is refused.
    for (const auto& [name, level] : cases) EXPECT_EQ(log::parseLevel(name), level) << '"' << name << '"';
}

}  // namespace
}  // namespace kv
