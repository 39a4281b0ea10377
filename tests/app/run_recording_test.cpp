// A run played in a real window, its frames timed by the display as a player's are, is recorded to
// the bit: the back-end's replay of its post reaches the distance the window's run reached.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/input/run_tape.h"
#include "support/private_display.h"
#include "support/run_game.h"

namespace kv::test {
namespace {

using nlohmann::json;

// The replay's answer for `post`, from `korvela --verify-run`.
json verify(const std::string& post) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0), dup2(out[1], 1);
        close(in[1]), close(out[0]);
        execl(KORVELA_BINARY, KORVELA_BINARY, "--verify-run", nullptr);
        _exit(127);
    }
    close(in[0]), close(out[1]);
    if (write(in[1], post.data(), post.size()) != static_cast<ssize_t>(post.size()))
        ADD_FAILURE() << "short write";
    close(in[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return json::parse(text, nullptr, false);
}

TEST(RunRecording, AWindowsRunWithItsMeasuredFramesReplaysToItsDistance) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: the test command runs this under Xvfb";
    const std::filesystem::path dir = freshDir("window-run");
    const std::vector<std::string> offline = {"--data-dir", dir.string(), "--device-id",
                                              "window",     "--server",   "http://127.0.0.1:9"};
    // The run's tutorial is finished first, so the window's run plays at full speed and ends by
    // itself (the vehicle leaves the track), with no script: its frames are the display's.
    std::vector<std::string> first = {
        "--headless",
        "--scene",
        "1",
        "--frames",
        "2",
        "--script",
        writeFile("tutorial.txt", "at 0 click TutorialCompleteButton\n").string()};
    first.insert(first.end(), offline.begin(), offline.end());
    ASSERT_EQ(runGame(first, false).exitCode, 0);
    std::vector<std::string> window = {"--scene", "1", "--frames", "1300", "--window", "640x360"};
    window.insert(window.end(), offline.begin(), offline.end());
    // A display of its own: on the shared one another test's window takes the focus, and the game
    // pauses a run whose window lost it (the run then never ends within its frames).
    const PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const GameRun run = runGame(window, true, {{}, {{"DISPLAY", display.name()}}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(run.state["run"]["leaderboardShown"].get<bool>()) << "the run did not end within its frames";
    const json queue = json::parse(run.state["settings"]["queuedRuns"]["value"].get<std::string>());
    ASSERT_EQ(queue.size(), 1u) << "the window's run, not posted (the tutorial's run never ended)";
    const json& post = queue[0];
    EXPECT_TRUE(post["tutorialDone"].get<bool>());
    // Frames the display timed, not the fixed 1/60 s of a headless or scripted frame.
    std::string error;
    const auto tape =
        decodeRunTape(*base64Decode(post["recording"].get<std::string>()), 100000, 1 << 20, error);
    ASSERT_TRUE(tape) << error;
    int measured = 0;
    for (float t : tape->frameTimes) measured += t != 1.0f / 60;
    EXPECT_GT(measured, 0);
    const json answer = verify(post.dump());
    ASSERT_TRUE(answer.contains("distance")) << answer;
    EXPECT_EQ(answer["distance"], post["distance"]);
    EXPECT_EQ(answer["distance"], run.state["settings"]["distance"]["value"]);
    EXPECT_EQ(answer["runOver"], true);
}

}  // namespace
}  // namespace kv::test
