// The log file keeps a bounded, rotated history, and debug chatter stays out of it unless asked for.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "support/run_game.h"

namespace kv {
namespace {

std::string rawText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The file's lines without their times; every line the log wrote starts with one, in UTC.
std::string readText(const std::filesystem::path& file) {
    std::string raw = rawText(file);
    raw.erase(raw.find_last_of('\n') == std::string::npos ? 0 : raw.find_last_of('\n') + 1);  // a line still going out
    std::istringstream in(raw);
    std::string line, text;
    const std::regex stamp(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z )");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, stamp))
            line = m.suffix();
        else
            ADD_FAILURE() << "a line without its time: " << line;
        text += line + "\n";
    }
    return text;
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
    ASSERT_TRUE(log::openFile(file, LogRotation{200, 2}));
    for (int i = 0; i < 100; ++i) log::info("line " + std::to_string(i));
    log::flush();  // lines go out on the log's own thread
    const auto old1 = dir / "korvela.log.1", old2 = dir / "korvela.log.2";
    ASSERT_TRUE(std::filesystem::exists(old1));
    ASSERT_TRUE(std::filesystem::exists(old2));
    EXPECT_FALSE(std::filesystem::exists(dir / "korvela.log.3"));
    for (const auto& f : {file, old1, old2}) EXPECT_LE(std::filesystem::file_size(f), 200u) << f;
    // Oldest to newest, the kept lines run on without a gap and end with the last one written.
    const std::string kept = readText(old2) + readText(old1) + readText(file);
    int first = -1;
    ASSERT_EQ(std::sscanf(kept.c_str(), "[info] line %d", &first), 1);
    std::string expected;
    for (int i = first; i < 100; ++i) expected += "[info] line " + std::to_string(i) + "\n";
    EXPECT_EQ(kept, expected);
}

// A line says when it was written, to the millisecond in UTC, in the file and on standard error alike.
TEST_F(LogFileTest, EveryLineCarriesTheTimeItWasWritten) {
    ASSERT_TRUE(log::openFile(file));
    const std::time_t before = std::time(nullptr);
    log::info("stamped");
    log::flush();
    const std::time_t after = std::time(nullptr);
    const std::string text = rawText(file);
    std::tm utc{};
    int millis = -1;
    char level[16] = {};
    ASSERT_EQ(std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ [%15[a-z]] stamped", &utc.tm_year, &utc.tm_mon,
                          &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis, level),
              8)
        << text;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    const std::time_t at = timegm(&utc);
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);
    EXPECT_GE(millis, 0);
    EXPECT_LT(millis, 1000);
    EXPECT_STREQ(level, "info");
}

TEST_F(LogFileTest, AFullFileFromAnEarlierSessionIsRotatedBeforeTheFirstNewLine) {
    std::ofstream(file) << std::string(500, 'x') << "\n";
    ASSERT_TRUE(log::openFile(file, LogRotation{200, 1}));
    log::info("new session");
    log::flush();
    EXPECT_EQ(readText(file), "[info] new session\n");
    EXPECT_EQ(rawText(dir / "korvela.log.1").size(), 501u);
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
    log::flush();
    EXPECT_EQ(readText(file), "[info] kept\n[debug] now shown\n");
    EXPECT_EQ(capture.entries().size(), 4u) << "tests still see every line";
}

// The store's, the network's and the music's threads log beside the game: every line arrives whole,
// once, in the file and in a capture, and a rotation in the middle loses nothing.
TEST_F(LogFileTest, LinesFromSeveralThreadsArriveWholeAndOnce) {
    ASSERT_TRUE(log::openFile(file, LogRotation{64 * 1024, 9}));
    log::setStderrLevel(LogLevel::Warning);  // the test's own output stays readable
    LogCapture capture;
    constexpr int kThreads = 4, kLines = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                log::info("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (std::thread& th : threads) th.join();
    log::setStderrLevel(LogLevel::Info);
    log::closeFile();
    EXPECT_EQ(capture.count("thread "), kThreads * kLines);
    std::string all;
    for (int age = 9; age >= 1; --age) all += readText(dir / ("korvela.log." + std::to_string(age)));
    all += readText(file);
    std::vector<int> next(kThreads, 0);
    std::istringstream lines(all);
    int whole = 0;
    for (std::string line; std::getline(lines, line);) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "[info] thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++) << "each thread's lines in its order";
        ++whole;
    }
    EXPECT_EQ(whole, kThreads * kLines);
}

// Lines go out on the log's own thread; a warning is out before the call returns (with every line
// before it), and a forked child writes its own lines, never the parent's queued ones again.
TEST_F(LogFileTest, AWarningIsOutWhenItReturnsAndAForkedChildWritesOnlyItsOwnLines) {
    ASSERT_TRUE(log::openFile(file));
    log::setStderrLevel(LogLevel::Error);
    for (int i = 0; i < 50; ++i) log::info("before " + std::to_string(i));
    log::warning("the warning");
    std::string text = readText(file);
    EXPECT_NE(text.find("[info] before 49\n[warning] the warning\n"), std::string::npos) << text;

    for (int i = 0; i < 50; ++i) log::info("queued " + std::to_string(i));
    const pid_t child = ::fork();
    if (child == 0) {
        log::info("from the child");
        log::warning("child's warning");
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    log::flush();
    log::setStderrLevel(LogLevel::Info);
    text = readText(file);
    EXPECT_NE(text.find("[info] from the child\n[warning] child's warning\n"), std::string::npos) << text;
    int queued49 = 0;
    for (std::size_t at = 0; (at = text.find("queued 49\n", at)) != std::string::npos; ++at) ++queued49;
    EXPECT_EQ(queued49, 1) << "a queued line went out twice or not at all";
}

// An info line wakes nobody while lines keep coming: the log's thread picks it up by itself within
// a tenth of a second, and after a quiet spell of its own it is woken by the next line.
TEST_F(LogFileTest, InfoLinesGoOutWithoutAFlushAlsoAfterAQuietSpell) {
    ASSERT_TRUE(log::openFile(file));
    log::setStderrLevel(LogLevel::Error);
    const auto waitFor = [&](const std::string& line) {
        for (int i = 0; i < 300 && readText(file).find(line) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return readText(file).find(line) != std::string::npos;
    };
    log::info("first");
    EXPECT_TRUE(waitFor("[info] first\n")) << readText(file);
    log::info("second, while lines come");
    EXPECT_TRUE(waitFor("[info] second, while lines come\n")) << readText(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // the thread goes to sleep
    log::info("after a quiet spell");
    EXPECT_TRUE(waitFor("[info] after a quiet spell\n")) << readText(file);
    log::setStderrLevel(LogLevel::Info);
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
