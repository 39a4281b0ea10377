#pragma once
// The online leaderboard panel. Each time it is enabled it fetches the weekly board and lays out
// its first ten entries as rows cloned from a template, the player's own row in orange; in the
// run scene (with a distance tracker) it also posts the run's distance and adds it to the stored
// lifetime total.
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/core/scene_object.h"
#include "platform/store/setting.h"
#include "platform/ui/controls.h"

namespace kv {

class BackendLogin;
class Distance;

inline constexpr IntSetting lifetimeDistance{"distance", 0};

// One row of the board.
class LeaderBoardEntryUI : public ComponentOf<LeaderBoardEntryUI> {
public:
    Ref<TextLabel> _rank;
    Ref<TextLabel> _name;
    Ref<TextLabel> _distance;
    // The player's own run, shown while the back-end still checks it: not on the board yet.
    bool checking = false;

    void rank(const std::string& text) { set(_rank, text); }
    void name(const std::string& text) { set(_name, text); }
    void distance(const std::string& text) { set(_distance, text); }

private:
    static void set(Ref<TextLabel>& label, const std::string& text) {
        if (label) label->text = text;
    }
};

class LeaderBoardController : public ComponentOf<LeaderBoardController> {
public:
    Ref<Distance> distance;                            // set in the run scene only
    Ref<GameObject> entryUITemplate;                   // inactive row with a LeaderBoardEntryUI and an Image
    std::vector<Ref<GameObject>> tempDataToBeDeleted;  // the rows shown now
    Ref<TextLabel> runDistanceText;                    // the run's distance, as the heads-up display shows it
    Ref<TextLabel> statusText;                         // over the rows: waiting, nothing to show, or offline
    float rowSpacing = 4.0f;                           // between two rows, reference pixels
    // Set while a login asked for on this board's behalf is on its way: a refusal for want of one
    // then leaves "LOADING..." up, as the board follows the login.
    bool awaitingLogin = false;
    // The run this panel posted, while the back-end has not verified it yet: shown in its place
    // among the rows, marked, until the board holds it.
    std::optional<int> checkingDistance;
    static constexpr const char* checkingMark = " (CHECKING)";

    // The own row's colour.
    static constexpr glm::vec4 ownRowColor{0.88235295f, 0.4509804f, 0.05882353f, 1.0f};
    // What `statusText` says while the board is on its way, when it came back empty, and when the
    // back-end could not be reached (or no login succeeded); empty once rows are shown.
    static constexpr const char* loadingText = "LOADING...";
    static constexpr const char* emptyText = "NO RUNS ON THE BOARD THIS WEEK YET";
    static constexpr const char* offlineText =
        "COULD NOT REACH THE LEADERBOARD\nCHECK THE CONNECTION AND TRY AGAIN LATER";

    void onEnable() override;
    void GetLeaderBoardAroundPlayer();
    void OnLeaderboardAroundPlayerGet(const LeaderboardResult& result);
    void GetLeaderboard();
    void SendDataToLeaderBoard(int distance);
    void OnLeaderBoardUpdate(const UpdatePlayerStatisticsResult& result);
    void OnLeaderboardGet(const LeaderboardResult& result);
    void ClearTemp();
    void OnError(const BackendError& error);
    // The board's opening when no login has succeeded yet (offline when the scene started): asks
    // `login` for another one, unless one is under way; OnLoginAnswered, bound to the login's
    // answer, then fetches the board or says it could not be reached.
    void RetryLogin(BackendLogin& login);
    void OnLoginAnswered(bool ok);
};

}  // namespace kv
