#pragma once
// The game back-end's client: login with a custom id, the display name, statistics and the
// leaderboard. Each call takes a result and an error callback; both come on the main thread from
// the web client's poll, and never after `owner` has been destroyed. The login is kept for the
// whole process (scene loads do not end it); every call but the login is refused at once while no
// login has succeeded.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/object.h"
#include "platform/net/web_request.h"

namespace kv {

struct LoginWithCustomIdRequest {
    std::string customId;
    bool createAccount = false;
    bool profile = false;  // ask for the player's profile in the result
};
struct PlayerProfile {
    std::string playerId;
    std::optional<std::string> displayName;
};
struct LoginResult {
    std::string playerId;
    bool newlyCreated = false;
    std::optional<PlayerProfile> profile;  // when asked for
};

struct UpdateDisplayNameRequest {
    std::string displayName;
};
struct UpdateDisplayNameResult {
    std::string displayName;  // as the back-end now holds it
};

struct StatisticUpdate {
    std::string statisticName;
    int value = 0;
};
struct UpdatePlayerStatisticsRequest {
    std::vector<StatisticUpdate> statistics;
};
struct UpdatePlayerStatisticsResult {};

// A run posted with its recording (a JSON object the game makes); the back-end re-simulates it.
struct PostRunRequest {
    std::string body;
};
struct PostRunResult {
    std::string runId;
    std::string
        status;  // "verified", "pending" (in the queue), "waiting" (no simulation of its version), "refused"
    std::optional<int> distance;  // once verified: the distance the simulation reached
    std::string error;            // once refused: why
};

struct GetLeaderboardRequest {
    std::string statisticName;
    int startPosition = 0;
    int maxResultsCount = 10;
};
struct GetLeaderboardAroundPlayerRequest {
    std::string statisticName;
    int maxResultsCount = 10;
};
struct LeaderboardEntry {
    int position = 0;  // from 0
    std::string playerId;
    std::optional<std::string> displayName;
    int statValue = 0;
};
struct LeaderboardResult {
    std::vector<LeaderboardEntry> leaderboard;
    long long version = 0;
    std::string nextReset;  // empty for a board that never resets
};

struct BackendError {
    int httpStatus = 0;  // 0: no answer (network, timeout, refused before sending)
    std::string error;   // the back-end's code, or "network_error", "not_logged_in", "bad_response"
    std::string message;
    std::string report() const;  // one line for the log
};

template <class Result>
using ResultCallback = std::function<void(const Result&)>;
using ErrorCallback = std::function<void(const BackendError&)>;

struct BackendSettings {
    std::string baseUrl = "http://127.0.0.1:8787";
    float timeoutSeconds = 10.0f;
};

class Backend {
public:
    void configure(BackendSettings settings);
    const BackendSettings& settings() const { return settings_; }
    bool loggedIn() const { return !sessionTicket_.empty(); }

    void loginWithCustomId(const LoginWithCustomIdRequest& request, const Object& owner,
                           ResultCallback<LoginResult> onResult, ErrorCallback onError);
    void updateUserTitleDisplayName(const UpdateDisplayNameRequest& request, const Object& owner,
                                    ResultCallback<UpdateDisplayNameResult> onResult, ErrorCallback onError);
    void updatePlayerStatistics(const UpdatePlayerStatisticsRequest& request, const Object& owner,
                                ResultCallback<UpdatePlayerStatisticsResult> onResult, ErrorCallback onError);
    void postRun(const PostRunRequest& request, const Object& owner, ResultCallback<PostRunResult> onResult,
                 ErrorCallback onError);
    void getLeaderboard(const GetLeaderboardRequest& request, const Object& owner,
                        ResultCallback<LeaderboardResult> onResult, ErrorCallback onError);
    void getLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& request, const Object& owner,
                                    ResultCallback<LeaderboardResult> onResult, ErrorCallback onError);

private:
    template <class Result, class Parse>
    void call(const char* what, WebRequest web, bool needsLogin, const Object& owner,
              ResultCallback<Result> onResult, ErrorCallback onError, Parse parse);

    BackendSettings settings_;
    std::string sessionTicket_;
    // Requests belong to the client, not to the component that asked, so a login answer that
    // arrives after its component has gone still keeps the ticket; the component's callbacks are
    // dropped then.
    Object anchor_;
};

// Whether `ticket` has the form of the back-end's session tickets (64 lowercase hex digits); the
// login keeps no other.
bool isSessionTicket(std::string_view ticket);

// How the client reads the back-end's answers, public for tests and fuzzing: the result, or the
// error the caller's error callback gets. A login's ticket is checked here and kept only by the
// client.
struct LoginAnswer {
    LoginResult result;
    std::string sessionTicket;
};
std::variant<LoginAnswer, BackendError> readLoginAnswer(long status, const std::string& body);
std::variant<LeaderboardResult, BackendError> readLeaderboardAnswer(long status, const std::string& body);
std::variant<UpdateDisplayNameResult, BackendError> readDisplayNameAnswer(long status,
                                                                          const std::string& body);

// The process-wide client; its login survives scene loads.
Backend& backend();

}  // namespace kv
