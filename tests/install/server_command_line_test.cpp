// korvela-server as an operator starts it: its version, "--opt=value" options, and the readiness
// it reports to a systemd unit of Type=notify.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "build_info.h"
#include "support/api_client.h"
#include "support/run_game.h"
#include "support/server_process.h"

namespace kv {
namespace {

using test::ServerProcess;

std::string standardOutputOf(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(ServerCommandLineTest, VersionPrintsTheBuiltVersionAndTheLogStartsWithIt) {
    EXPECT_EQ(standardOutputOf(std::string(KORVELA_SERVER_BINARY) + " --version"),
              "korvela-server " KORVELA_VERSION "\n");
    ServerProcess server(test::freshDir("version"));
    ASSERT_TRUE(server.ok()) << server.errors();
    const std::string log = server.errors();
    EXPECT_EQ(log.substr(0, log.find('\n')), "korvela-server " KORVELA_VERSION " starting");
}

TEST(ServerCommandLineTest, AnOptionTakesItsValueAfterAnEqualsSignOrAsTheNextWord) {
    // The store named with '=': the database lands in that folder and the server answers.
    const auto dir = test::freshDir("equals");
    {
        ServerProcess server({}, {"--data-dir=" + dir.string(), "--threads=4", "--updates-per-minute=5"});
        ASSERT_TRUE(server.ok()) << server.errors();
        EXPECT_EQ(test::ApiClient(server.port()).get("/healthz").status, 200);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "korvela-server.db"));

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--help=1"}, "--help takes no value"},         {{"--version=x"}, "--version takes no value"},
        {{"--data-dir="}, "--data-dir needs a folder"},  {{"--threads=0"}, "--threads needs a number"},
        {{"--listen=8787"}, "--listen needs HOST:PORT"}, {{"--bogus=1"}, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const test::ServerRun run = test::runServerToEnd(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

// The notification socket systemd gives a Type=notify service: an abstract datagram socket here, so
// its name has no path to outgrow.
class NotifySocket {
public:
    NotifySocket() {
        std::random_device random;
        name_ = "korvela-notify-test-" + std::to_string(random()) + std::to_string(random());
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        name_.copy(address.sun_path + 1, sizeof address.sun_path - 2);
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
    }
    ~NotifySocket() {
        if (fd_ >= 0) close(fd_);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool bound() const { return bound_; }
    std::string address() const { return "@" + name_; }
    // The next message, or empty when none comes within a generous bound.
    std::string next() {
        for (int tries = 0; tries < 150; ++tries) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[1024];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
        }
        return {};
    }

private:
    std::string name_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST(ServerCommandLineTest, TellsSystemdItIsReadyOnceItListensAndThatItStops) {
    NotifySocket notify;
    ASSERT_TRUE(notify.bound());
    // The child inherits the variable, as it would from systemd; the test's own environment is put back.
    setenv("NOTIFY_SOCKET", notify.address().c_str(), 1);
    ServerProcess server(test::freshDir("notify"));
    unsetenv("NOTIFY_SOCKET");
    ASSERT_TRUE(server.ok()) << server.errors();
    const std::string ready = notify.next();
    EXPECT_NE(ready.find("READY=1"), std::string::npos) << ready;
    EXPECT_NE(ready.find("STATUS=listening on 127.0.0.1:" + std::to_string(server.port())), std::string::npos)
        << ready;
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(notify.next(), "STOPPING=1");
}

}  // namespace
}  // namespace kv
