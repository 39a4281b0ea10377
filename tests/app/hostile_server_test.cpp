// The game against a back-end that answers as an attacker would, through the game binary: it plays
// on, keeps nothing the answer slipped in, and its log says what was wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/hostile_server.h"
#include "support/run_game.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// One finished game with the full text of its log, since the tests check both the dumped state and
// what the log says.
struct Played {
    test::GameRun run;
    std::string log;
};

// Plays 30 frames against the given server in a fresh data folder, then reads the log once the
// game has ended. The exit code is left for the caller to check.
Played playAgainst(const test::HostileServer& server) {
    const fs::path data = test::freshDir("hostile-server");
    Played p;
    p.run = test::runGame({"--headless", "--frames", "30", "--server", server.url(), "--device-id",
                           "device-1", "--data-dir", data.string()});
    std::ifstream in(data / "korvela.log");
    p.log.assign(std::istreambuf_iterator<char>(in), {});
    return p;
}

// Gives the health check a normal answer, so the login is the only thing wrong in each test.
void answerHealth(httplib::Server& s) {
    s.Get("/healthz",
          [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
}

TEST(HostileServerTest, ALoginTicketThatWouldWriteHeadersIsNotKept) {
    // The first 64 characters are valid hex digits, so a check of the start alone would accept
    // this ticket. Put into a request header as it is, the line break would begin a second header,
    // X-Injected. The handler holds the string by reference, so it is declared before the server
    // and outlives it.
    const std::string ticket = std::string(64, 'a') + "\r\nX-Injected: yes";
    test::HostileServer server([&](httplib::Server& s) {
        answerHealth(s);
        s.Post("/v1/login/custom-id", [&](const httplib::Request&, httplib::Response& res) {
            // dump() escapes the line break, so the answer is valid JSON and the ticket regains
            // its control characters only when parsed.
            res.set_content(
                nlohmann::json{{"playerId", "P1"}, {"sessionTicket", ticket}, {"newlyCreated", true}}.dump(),
                "application/json");
        });
    });
    const Played p = playAgainst(server);
    ASSERT_EQ(p.run.exitCode, 0) << p.run.err;
    ASSERT_TRUE(p.run.state.is_object());
    // The login failed: no player id was stored from it.
    const nlohmann::json& online = p.run.state["online"];
    // No id may show as a missing key, null or an empty string. contains() comes first because a
    // const JSON object must not be indexed with a key it lacks.
    EXPECT_TRUE(!online.contains("playerId") || online["playerId"].is_null() || online["playerId"] == "")
        << online.dump();
    EXPECT_NE(p.log.find("the session ticket is not 64 hex digits"), std::string::npos) << p.log;
    for (const httplib::Headers& h : server.requests()) EXPECT_EQ(h.count("X-Injected"), 0u);
}

TEST(HostileServerTest, AnAnswerStreamedWithoutEndEndsTheRequest) {
    constexpr std::size_t cap = 64u << 20;  // the stream's own end, so a client without a limit still ends
    test::HostileServer server([&](httplib::Server& s) {
        answerHealth(s);
        s.Post("/v1/login/custom-id", [&](const httplib::Request&, httplib::Response& res) {
            // A chunked answer announces no length, so the client can find it too large only by
            // counting the bytes as they arrive.
            res.set_chunked_content_provider("application/json",
                                             [&](std::size_t offset, httplib::DataSink& sink) {
                                                 // Spaces may precede any JSON value, so the content
                                                 // is no syntax error at any point. The limit of
                                                 // 4194304 bytes is reached after 64 of these blocks,
                                                 // while the stream would run to 1024.
                                                 static const std::string block(64 * 1024, ' ');
                                                 if (offset >= cap) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 // A failed write, as when the client has closed the
                                                 // connection, returns false and ends the stream
                                                 // early.
                                                 return sink.write(block.data(), block.size());
                                             });
        });
    });
    const Played p = playAgainst(server);
    ASSERT_EQ(p.run.exitCode, 0) << p.run.err;
    EXPECT_NE(p.log.find("the answer is larger than 4194304 bytes; the request was ended there"),
              std::string::npos)
        << p.log;
}

}  // namespace
}  // namespace kv
