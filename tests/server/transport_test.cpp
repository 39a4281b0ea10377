// The server's connections: many idle, slow or oversized ones against a real korvela-server, and
// what a real client still gets. Bounds are generous: each test asks whether an answer comes at
// all, never how fast (the speed is the transport benchmark's).
#include <algorithm>
#include <thread>
#include <vector>

#include "server_fixture.h"
#include "support/raw_http.h"

namespace kv::test {
namespace {

using nlohmann::json;

std::unique_ptr<ServerProcess> startServer(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--config", testConfig().string()});
    return std::make_unique<ServerProcess>(freshDir("server"), extra);
}

std::string request(const std::string& method, const std::string& path, const std::string& headers = "",
                    const std::string& body = "") {
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
    if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

int statusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

json bodyOf(const std::string& answer) {
    const std::size_t head = answer.find("\r\n\r\n");
    return head == std::string::npos ? json() : json::parse(answer.substr(head + 4), nullptr, false);
}

TEST(Transport, IdleAndSlowConnectionsLeaveRealClientsAnswered) {
    // 1,000 connections that say nothing, 200 that never finish their head and 100 that never
    // finish their body: with a worker held by each, the real client behind them waits for all.
    const std::size_t room = raiseDescriptorLimit();
    const std::size_t scale = std::min<std::size_t>(100, room > 300 ? (room - 200) / 13 : 1);
    const auto server = startServer();
    ASSERT_TRUE(server->ok()) << server->errors();
    const long memoryBefore = processStatusKb(server->pid(), "VmRSS");
    std::vector<RawConnection> held;
    for (std::size_t i = 0; i < scale * 10; ++i) held.emplace_back(server->port());
    for (std::size_t i = 0; i < scale * 2; ++i) {
        held.emplace_back(server->port());
        held.back().send("POST /v1/statistics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: 1\r\n");
    }
    for (std::size_t i = 0; i < scale; ++i) {
        held.emplace_back(server->port());
        held.back().send(
            "POST /v1/statistics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n{\"stat");
    }
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](const RawConnection& c) { return c.ok(); }));

    ApiClient api(server->port());
    EXPECT_EQ(api.get("/healthz").status, 200);
    const Reply login = api.login("behind-the-crowd");
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(api.postValue(ticketOf(login), 321).status, 200);
    const Reply board = api.board(ticketOf(login));
    ASSERT_EQ(board.status, 200);
    ASSERT_EQ(board.body["entries"].size(), 1u);
    EXPECT_EQ(board.body["entries"][0]["value"], 321);
    // A few kilobytes a connection, not a thread's stack each.
    EXPECT_LT(processStatusKb(server->pid(), "VmRSS") - memoryBefore, 128 * 1024);
}

TEST(Transport, AConnectionThatSendsNoWholeHeadIsClosedAtItsDeadline) {
    const auto server = startServer({"--header-timeout", "1"});
    ASSERT_TRUE(server->ok()) << server->errors();
    // A line more often than the deadline does not keep a head open past it: the deadline is
    // for the whole head, not for the silence between its lines.
    RawConnection trickling(server->port());
    bool closed = !trickling.send("GET /healthz HTTP/1.1\r\n");
    for (int i = 0; i < 50 && !closed; ++i) {
        trickling.readUntilClosed(300, &closed);
        closed = closed || !trickling.send("X-Slow: 1\r\n");
    }
    EXPECT_TRUE(closed) << "a trickling head stayed open";
    RawConnection idle(server->port());
    closed = false;
    idle.readUntilClosed(15000, &closed);
    EXPECT_TRUE(closed) << "a silent connection stayed open";
    EXPECT_EQ(ApiClient(server->port()).get("/healthz").status, 200);
}

TEST(Transport, ConnectionsPastTheBoundAreClosedAndTheOthersGoOn) {
    const auto server = startServer({"--max-connections", "20"});
    ASSERT_TRUE(server->ok()) << server->errors();
    std::vector<RawConnection> held;
    for (int i = 0; i < 20; ++i) held.emplace_back(server->port());
    // Each held connection counts once the server has it: one request on each makes sure.
    for (RawConnection& c : held) {
        ASSERT_TRUE(c.send(request("GET", "/healthz")));
        EXPECT_EQ(statusOf(c.readAnswer(10000)), 200);
    }
    RawConnection extra(server->port());
    bool closed = false;
    extra.send(request("GET", "/healthz"));
    const std::string answer = extra.readUntilClosed(10000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer, "") << "the connection past the bound was served";
    // The held ones still answer; once some go, a new client gets in.
    ASSERT_TRUE(held[0].send(request("GET", "/healthz")));
    EXPECT_EQ(statusOf(held[0].readAnswer(10000)), 200);
    while (held.size() > 10) held.pop_back();
    int status = 0;
    for (int tries = 0; tries < 100 && status != 200; ++tries) {
        status = ApiClient(server->port()).get("/healthz").status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 200);
}

TEST(Transport, HeaderLinesAndBytesAreBounded) {
    const auto server = startServer();
    ASSERT_TRUE(server->ok()) << server->errors();
    auto lines = [](int n, std::size_t bytes) {
        std::string h;
        for (int i = 0; i < n; ++i)
            h += "X-Line-" + std::to_string(i) + ": " + std::string(bytes, 'v') + "\r\n";
        return h;
    };
    struct Case {
        std::string what, headers;
        int status;
    } cases[] = {
        {"99 lines and Host", lines(99, 10), 200},
        {"100 lines and Host", lines(100, 10), 431},
        {"one line of 17 KB", lines(1, 17 * 1024), 431},
    };
    for (const Case& c : cases) {
        RawConnection conn(server->port());
        ASSERT_TRUE(conn.send(request("GET", "/healthz", c.headers))) << c.what;
        const std::string answer = conn.readAnswer(10000);
        EXPECT_EQ(statusOf(answer), c.status) << c.what;
        if (c.status == 431) {
            EXPECT_EQ(bodyOf(answer).value("error", ""), "headers_too_large") << c.what;
        }
    }

    // Four connections each offering 12,000 lines of 8 KB: refused early, nothing kept.
    const long peakBefore = processStatusKb(server->pid(), "VmHWM");
    std::vector<std::thread> floods;
    for (int k = 0; k < 4; ++k) {
        floods.emplace_back([&] {
            RawConnection conn(server->port());
            conn.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            const std::string line = "X-Flood: " + std::string(8 * 1024, 'f') + "\r\n";
            for (int i = 0; i < 12000 && conn.send(line); ++i) {
            }
        });
    }
    for (std::thread& t : floods) t.join();
    EXPECT_LT(processStatusKb(server->pid(), "VmHWM") - peakBefore, 64 * 1024) << "kB more at the peak";
    EXPECT_EQ(ApiClient(server->port()).get("/healthz").status, 200);
}

TEST(Transport, HeadIsAGetWithoutItsBodyAndTheConnectionGoesOn) {
    const auto server = startServer();
    ASSERT_TRUE(server->ok()) << server->errors();
    RawConnection conn(server->port());
    ASSERT_TRUE(conn.send(request("HEAD", "/healthz") + request("GET", "/healthz")));
    const std::string both = conn.readUntil(
        [](const std::string& out) {
            return out.find("{\"status\":\"ok\"}", out.find("HTTP/1.1", 1)) != std::string::npos;
        },
        10000);
    const std::size_t second = both.find("HTTP/1.1", 1);
    ASSERT_NE(second, std::string::npos) << both;
    const std::string head = both.substr(0, second);
    EXPECT_EQ(statusOf(head), 200);
    EXPECT_NE(head.find("Content-Length: 15\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << "a body after the head";
    EXPECT_EQ(bodyOf(both.substr(second)), (json{{"status", "ok"}}));
}

TEST(Transport, NoAnswerCarriesInternalText) {
    const auto server = startServer();
    ASSERT_TRUE(server->ok()) << server->errors();
    const std::string ticket = ticketOf(ApiClient(server->port()).login("curious"));
    for (const std::string path :
         {"/v1/leaderboard?statistic=%FF", "/v1/leaderboard/around-player?statistic=a%C0%AF",
          "/v1/leaderboard?statistic=TarmishWeeklyLeaderBoard&max=%ED%A0%80"}) {
        RawConnection conn(server->port());
        ASSERT_TRUE(conn.send(request("GET", path, "Authorization: Bearer " + ticket + "\r\n")));
        const std::string answer = conn.readAnswer(10000);
        EXPECT_EQ(statusOf(answer), 400) << path << "\n" << answer;
        EXPECT_EQ(bodyOf(answer).value("error", ""), "invalid_request") << path;
        EXPECT_EQ(answer.find("EXCEPTION"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("json.exception"), std::string::npos) << answer;
    }
    // A request line that is not HTTP gets the same body shape.
    RawConnection junk(server->port());
    ASSERT_TRUE(junk.send("\x01\x02 nonsense\r\n\r\n"));
    const std::string answer = junk.readAnswer(10000);
    EXPECT_EQ(statusOf(answer), 400) << answer;
    EXPECT_EQ(bodyOf(answer).value("error", ""), "bad_request");
}

}  // namespace
}  // namespace kv::test
