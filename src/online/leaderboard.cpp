#include "online/leaderboard.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "online/backend_login.h"
#include "online/online_ids.h"
#include "online/run_upload.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "run/level_speed.h"

namespace kv {

void LeaderBoardController::onEnable() {
    // Rows of an earlier opening stay on show until the new board replaces them; an empty frame
    // says the board is on its way.
    if (statusText && tempDataToBeDeleted.empty()) statusText->text = loadingText;
    GetLeaderBoardAroundPlayer();
    if (!distance) return;
    // Posted and shown as the heads-up display showed it, so the board and the run never disagree.
    const int d = distance->metres();
    if (runDistanceText) runDistanceText->text = std::to_string(d) + "m";
    SendDataToLeaderBoard(d);
    // Added whatever the back-end says: the lifetime total is the device's own.
    // The total holds at the int32 limit rather than wrapping round to a negative distance.
    lifetimeDistance.set(static_cast<int>(
        std::min<std::int64_t>(static_cast<std::int64_t>(lifetimeDistance.get()) + d, INT32_MAX)));
}

void LeaderBoardController::GetLeaderBoardAroundPlayer() {
    GetLeaderboardAroundPlayerRequest request;
    request.statisticName = leaderboardStatistic;
    request.maxResultsCount = 10;
    backend().getLeaderboardAroundPlayer(
        request, *this, [this](const LeaderboardResult& r) { OnLeaderboardAroundPlayerGet(r); },
        [this](const BackendError& e) { OnError(e); });
}

void LeaderBoardController::OnLeaderboardAroundPlayerGet(const LeaderboardResult&) {
    // The answer is not shown: it only leads to the fetch of the top ten.
    GetLeaderboard();
}

void LeaderBoardController::GetLeaderboard() {
    GetLeaderboardRequest request;
    request.statisticName = leaderboardStatistic;
    request.startPosition = 0;
    request.maxResultsCount = 10;
    backend().getLeaderboard(
        request, *this, [this](const LeaderboardResult& r) { OnLeaderboardGet(r); },
        [this](const BackendError& e) { OnError(e); });
}

void LeaderBoardController::SendDataToLeaderBoard(int value) {
    // A recorded run is posted with its recording, through the queue that keeps it until the
    // back-end has it; the board counts it once the back-end's replay reaches the same distance.
    if (const std::optional<std::string> key = finishRunRecording(value)) {
        Ref<LeaderBoardController> self(this);
        runUploads().onAnswer = [self, key = *key, runDistance = value](const std::string& runKey,
                                                                        const PostRunResult& result) {
            if (!self || runKey != key) return;
            if (result.status == "refused") {
                self->checkingDistance.reset();
                self->OnError({0, result.error, "the run was refused"});
                return;
            }
            if (result.status == "verified")
                self->checkingDistance.reset();
            else
                self->checkingDistance = runDistance;
            self->OnLeaderBoardUpdate({});
        };
        if (!backend().loggedIn()) {
            // Kept for the next login, as a post without one is refused at once.
            OnError({0, "not_logged_in", "no player is logged in; the run waits in the queue"});
            return;
        }
        runUploads().flush();
        return;
    }
    UpdatePlayerStatisticsRequest request;
    request.statistics.push_back({leaderboardStatistic, value});
    backend().updatePlayerStatistics(
        request, *this, [this](const UpdatePlayerStatisticsResult& r) { OnLeaderBoardUpdate(r); },
        [this](const BackendError& e) { OnError(e); });
}

void LeaderBoardController::OnLeaderBoardUpdate(const UpdatePlayerStatisticsResult&) {
    log::info("Successfull Leaderboard sent");
    // A second fetch, more likely to hold the new score, replaces the first board.
    invoke([this] { GetLeaderboard(); }, 0.1f);
}

namespace {

// The board with the player's run that is still being checked in its place (when it beats the
// player's row), the rows below it one place down, ten at most. Returns the index of that row.
std::optional<std::size_t> placeCheckedRun(std::vector<LeaderboardEntry>& rows, const std::string& own,
                                           int value) {
    LeaderboardEntry mine{0, own, std::nullopt, value};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].playerId != own) continue;
        if (rows[i].statValue >= value) return std::nullopt;  // the board has as much already
        mine.displayName = rows[i].displayName;
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
        for (std::size_t j = i; j < rows.size(); ++j) rows[j].position -= 1;
        break;
    }
    std::size_t at = 0;
    while (at < rows.size() && rows[at].statValue >= value) ++at;
    mine.position = at < rows.size() ? rows[at].position : (rows.empty() ? 0 : rows.back().position + 1);
    for (std::size_t j = at; j < rows.size(); ++j) rows[j].position += 1;
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), mine);
    if (rows.size() > 10) rows.resize(10);
    if (at >= rows.size()) return std::nullopt;
    return at;
}

}  // namespace

void LeaderBoardController::OnLeaderboardGet(const LeaderboardResult& result) {
    const std::string own = storedPlayerId.get();
    ClearTemp();
    std::vector<LeaderboardEntry> entries = result.leaderboard;
    const std::optional<std::size_t> checkingRow =
        checkingDistance ? placeCheckedRun(entries, own, *checkingDistance) : std::nullopt;
    if (statusText) statusText->text = entries.empty() ? emptyText : "";
    if (!entryUITemplate) return;
    GameObject& tmpl = *entryUITemplate;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const LeaderboardEntry& entry = entries[index];
        GameObject& row = scene().instantiate(tmpl, tmpl.parent());
        tempDataToBeDeleted.emplace_back(&row);
        row.setActive(true);
        // The rows stack down from the template's place.
        if (auto* background = row.getComponent<Image>())
            background->rect.offset.y -=
                static_cast<float>(tempDataToBeDeleted.size() - 1) * (background->rect.size.y + rowSpacing);
        if (auto* ui = row.getComponent<LeaderBoardEntryUI>()) {
            ui->rank(std::to_string(entry.position + 1));
            ui->name(entry.displayName.value_or(entry.playerId));
            ui->distance(std::to_string(entry.statValue));
            if (checkingRow == index) {
                ui->checking = true;
                ui->distance(std::to_string(entry.statValue) + checkingMark);
            }
        }
        if (entry.playerId == own)
            if (auto* background = row.getComponent<Image>()) background->color = ownRowColor;
    }
}

void LeaderBoardController::ClearTemp() {
    for (Ref<GameObject>& row : tempDataToBeDeleted)
        if (row) scene().destroy(*row);
    tempDataToBeDeleted.clear();
}

void LeaderBoardController::OnError(const BackendError&) {
    log::info(backendErrorLine);
    // A board already on screen stays: it is only older than hoped.
    if (statusText && tempDataToBeDeleted.empty() && !awaitingLogin) statusText->text = offlineText;
}

void LeaderBoardController::RetryLogin(BackendLogin& login) {
    if (backend().loggedIn() || awaitingLogin) return;
    awaitingLogin = true;
    if (!login.loggingIn()) login.Login();  // else the login under way is the one to wait for
}

void LeaderBoardController::OnLoginAnswered(bool ok) {
    if (!awaitingLogin) return;
    awaitingLogin = false;
    if (!gameObject().activeInHierarchy()) return;  // closed meanwhile: its next opening fetches
    if (ok)
        GetLeaderBoardAroundPlayer();
    else if (statusText && tempDataToBeDeleted.empty())
        statusText->text = offlineText;
}

}  // namespace kv
