// The non-blocking web client against a real server on loopback.
#include <gtest/gtest.h>

#include <optional>

#include "platform/net/web_request.h"
#include "support/hostile_server.h"
#include "support/net_wait.h"
#include "support/run_game.h"
#include "support/server_process.h"
#include "support/silent_port.h"

namespace kv::test {
namespace {

// Checks the web client against real listeners on loopback, and above all when a callback may run.
// Requests go in through send() or refuse() with an owner and a callback, and their results come
// out in poll(); destroying the owner drops them. The tests share the one client behind
// webClient(), so each lets its requests end before it returns. Callbacks write to locals by
// reference, which therefore have to live until the requests are settled or dropped.
WebRequest get(const std::string& url, float timeout = 5.0f) {
    WebRequest r;
    r.url = url;
    r.timeoutSeconds = timeout;
    return r;
}

TEST(WebClient, AnswersArriveFromPollOnlyAndEndTheRequest) {
    ServerProcess server(freshDir("net"));
    ASSERT_TRUE(server.ok());
    Object owner;
    // One slot for each request, so the checks below hold whichever answer comes first.
    std::vector<WebResponse> answers(2);
    int calls = 0;
    webClient().send(get(server.url() + "/healthz"), owner,
                     [&](const WebResponse& r) { answers[0] = r, ++calls; });
    webClient().send(get(server.url() + "/nothing"), owner,
                     [&](const WebResponse& r) { answers[1] = r, ++calls; });
    EXPECT_EQ(webClient().pendingCount(), 2u);
    // Lets both transfers end without delivering anything, so that the zero below shows delivery
    // is left to poll(). One poll then has to hand over both.
    webClient().waitForAll();
    EXPECT_EQ(calls, 0) << "a callback ran outside poll()";
    webClient().poll();
    ASSERT_EQ(calls, 2);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_NE(answers[0].body.find("ok"), std::string::npos);
    EXPECT_TRUE(answers[0].error.empty());
    EXPECT_EQ(answers[1].status, 404);  // an answer, even if not a happy one, is no transfer error
    EXPECT_TRUE(answers[1].error.empty());
    EXPECT_EQ(webClient().pendingCount(), 0u);
}

TEST(WebClient, ADestroyedOwnerGetsNoCallback) {
    ServerProcess server(freshDir("net"));
    ASSERT_TRUE(server.ok());
    int calls = 0;
    {
        // The owner dies with one request under way and one refusal queued, the two ways a
        // callback can be waiting.
        Object owner;
        webClient().send(get(server.url() + "/healthz"), owner, [&](const WebResponse&) { ++calls; });
        webClient().refuse(
            owner, [&](const WebResponse&) { ++calls; }, "refused");
    }
    // Checked before any poll: the owner's end alone has to take both off the count.
    EXPECT_EQ(webClient().pendingCount(), 0u);
    // Gives a late answer its chance to turn up; `calls` outlives the owner, so a stray callback
    // would be counted.
    settleRequests();
    webClient().poll();
    EXPECT_EQ(calls, 0);
}

TEST(WebClient, FailuresEndWithAnErrorAndNoStatus) {
    // Taken from a server that really ran and stopped at the end of the block, so nothing should
    // be listening there any more.
    int closedPort;
    {
        ServerProcess gone(freshDir("net"));
        ASSERT_TRUE(gone.ok());
        closedPort = gone.port();
    }
    SilentPort silent;
    Object owner;
    std::vector<WebResponse> answers;
    auto keep = [&](const WebResponse& r) { answers.push_back(r); };
    webClient().send(get("http://127.0.0.1:" + std::to_string(closedPort) + "/healthz"), owner, keep);
    // The short timeout is what ends this request, as the port never answers.
    webClient().send(get("http://127.0.0.1:" + std::to_string(silent.port) + "/healthz", 0.3f), owner, keep);
    webClient().send(get("file:///etc/passwd"), owner, keep);  // only web addresses are fetched
    webClient().refuse(owner, keep, "no login");
    webClient().poll();
    // The silent server holds its request; a poll never waits for it.
    EXPECT_GE(webClient().pendingCount(), 1u);
    settleRequests();
    // `keep` appends in order of arrival, which differs from run to run, so only what the four
    // have in common is checked.
    ASSERT_EQ(answers.size(), 4u);
    for (const WebResponse& r : answers) {
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.error.empty());
        EXPECT_TRUE(r.body.empty());
    }
}

TEST(WebClient, AnAnswerPastItsSizeLimitEndsTheRequestWithAClearError) {
    // get() leaves the limit at its default, so this is the one in force.
    constexpr std::size_t limit = WebRequest::defaultMaxAnswerBytes;
    // Sixteen times the limit, then the stream ends: without a limit the whole of it would arrive.
    constexpr std::size_t streamCap = 16 * limit;
    HostileServer server([&](httplib::Server& s) {
        s.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json",
                                             [&](std::size_t offset, httplib::DataSink& sink) {
                                                 static const std::string block(64 * 1024, '[');
                                                 // `offset` counts the bytes sent so far. The stream
                                                 // is chunked and announces no length, so the client
                                                 // can notice the excess only while reading.
                                                 if (offset >= streamCap) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sink.write(block.data(), block.size());
                                             });
        });
        s.Get("/announced", [&](const httplib::Request&, httplib::Response& res) {
            // One byte too many, and here the length is known from the header.
            res.set_content(std::string(limit + 1, ' '), "application/json");
        });
        s.Get("/honest", [&](const httplib::Request&, httplib::Response& res) {
            // Exactly the limit has to pass: the bound is inclusive.
            res.set_content(std::string(limit, ' '), "application/json");
        });
    });
    struct Case {
        const char* path;
        bool fits;
    } cases[] = {{"/endless", false}, {"/announced", false}, {"/honest", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Object owner;
        std::optional<WebResponse> answer;
        // More time than the default, so that the size and not the clock decides how the request
        // ends.
        webClient().send(get(server.url() + c.path, 20.0f), owner, [&](const WebResponse& r) { answer = r; });
        settleRequests();
        ASSERT_TRUE(answer);
        if (c.fits) {
            EXPECT_EQ(answer->status, 200) << answer->error;
            EXPECT_EQ(answer->body.size(), limit);
        } else {
            EXPECT_EQ(answer->status, 0);
            EXPECT_TRUE(answer->body.empty()) << answer->body.size() << " bytes kept";
            EXPECT_NE(answer->error.find("larger than " + std::to_string(limit) + " bytes"),
                      std::string::npos)
                << answer->error;
        }
    }
}

}  // namespace
}  // namespace kv::test
