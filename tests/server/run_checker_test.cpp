// The fences around a run's check, tried from inside: a checker of our own that tries the network,
// the server's files, writing and leftover descriptors reports what it reached, and one that never
// answers is killed at its wall-clock limit.
#include <linux/landlock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run_checker.h"
#include "support/run_game.h"

namespace kv::test {
namespace {

// A program in a folder of its own (the checker's folder is the one it may read).
std::filesystem::path program(const std::string& text) {
    const std::filesystem::path file = freshDir("checker") / "probe";
    std::ofstream(file) << text;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
}

TEST(RunChecker, TheCheckReachesNoNetworkNoServerFileAndWritesNothing) {
    // A server's port, listening on loopback, and a file of the server's.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t size = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
    const std::filesystem::path secret = writeFile("korvela-server.db", "the players");
    const std::filesystem::path written = freshDir("elsewhere") / "written";
    const std::filesystem::path probe = program(R"(#!/usr/bin/python3
import json, os, socket, sys
sys.stdin.read()
seen = {}
def attempt(name, f):
    try:
        f()
        seen[name] = "reached"
    except Exception:
        seen[name] = "shut"
attempt("network", lambda: socket.create_connection(("127.0.0.1", )" +
                                                std::to_string(ntohs(at.sin_port)) + R"(), 2).close())
attempt("serverFile", lambda: open(")" + secret.string() +
                                                R"(").read())
attempt("writeElsewhere", lambda: open(")" + written.string() +
                                                R"(", "w").write("x"))
attempt("writeHere", lambda: open("here", "w").write("x"))
seen["descriptors"] = sorted(int(d) for d in os.listdir("/proc/self/fd"))
print(json.dumps({"error": "probe", "message": json.dumps(seen)}))
)");
    const kvs::CheckOutcome outcome = kvs::checkRun(probe, "{}", {});
    close(listener);
    ASSERT_TRUE(outcome.ran) << outcome.message;
    ASSERT_EQ(outcome.error, "probe") << outcome.message;
    const nlohmann::json seen = nlohmann::json::parse(outcome.message);
    EXPECT_EQ(seen["network"], "shut") << outcome.isolation;
    EXPECT_NE(outcome.isolation.find("no sockets"), std::string::npos) << outcome.isolation;
    // Standard input, output, error, and the listing's own.
    EXPECT_EQ(seen["descriptors"], (nlohmann::json::array({0, 1, 2, 3})));
    // The file fence needs the kernel's Landlock; where it has it, the checker must use it.
    if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1)
        GTEST_SKIP() << "this kernel has no Landlock: " << outcome.isolation;
    EXPECT_NE(outcome.isolation.find("Landlock"), std::string::npos) << outcome.isolation;
    EXPECT_EQ(seen["serverFile"], "shut");
    EXPECT_EQ(seen["writeElsewhere"], "shut");
    EXPECT_EQ(seen["writeHere"], "shut");
    EXPECT_FALSE(std::filesystem::exists(written));
}

TEST(RunChecker, ACheckThatNeverAnswersIsKilledAtItsLimit) {
    kvs::CheckLimits limits;
    limits.wallSeconds = 1;
    const kvs::CheckOutcome outcome = kvs::checkRun(program("#!/bin/sh\nexec sleep 600\n"), "{}", limits);
    EXPECT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.error, "check_failed");
    EXPECT_FALSE(outcome.distance);
    EXPECT_NE(outcome.message.find("past its time"), std::string::npos) << outcome.message;
}

TEST(RunChecker, AProgramThatIsNotTheGameCannotServeAsTheChecker) {
    EXPECT_EQ(kvs::verifierVersion(program("#!/bin/sh\necho hello\n")), "");
    EXPECT_EQ(kvs::verifierVersion(KORVELA_BINARY).empty(), false);
}

}  // namespace
}  // namespace kv::test
