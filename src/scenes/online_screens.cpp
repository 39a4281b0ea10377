#include "scenes/online_screens.h"

#include "menus/portrait_layout.h"
#include "online/backend_login.h"
#include "online/leaderboard.h"
#include "online/online_ids.h"
#include "online/player_name_change.h"
#include "platform/net/web_request.h"
#include "platform/ui/text_input.h"
#include "scenes/screen_files.h"
#include "scenes/ui_builders.h"

namespace kv {
namespace {

constexpr float rowHeight = 38.0f;

Image& addPanel(Scene& scene, GameObject& parent, const std::string& name, glm::vec2 offset, glm::vec2 size) {
    Image& image = addCard(scene.createObject(name, &parent));
    image.rect.offset = offset;
    image.rect.size = size;
    return image;
}

// Opens `screen` on click, or closes it.
void showOnClick(Button& button, GameObject& screen, bool show) {
    button.onClick.add(button, std::function<void()>([target = Ref<GameObject>(&screen), show] {
                           if (target) target->setActive(show);
                       }));
}

}  // namespace

void addBackendLogin(Scene& scene) {
    scene.createObject("BackendLogin").addComponent<BackendLogin>();
}

Image& addBoardRows(Scene& scene, GameObject& parent, LeaderBoardController& controller, glm::vec2 offset) {
    Image& frame = addPanel(scene, parent, "boardFrame", offset, {520.0f, 510.0f});
    GameObject& f = frame.gameObject();
    TextLabel& title = addLabel(scene, &f, "boardTitle", {0.5f, 1.0f}, {0.0f, -10.0f}, "WEEKLY TOP 10");
    title.fontSize = 26.0f;
    title.bold = true;

    GameObject& row = scene.createObject("entryUITemplate", &f);
    Image& background = row.addComponent<Image>();
    background.rect.anchor = background.rect.pivot = {0.5f, 1.0f};
    background.rect.offset = {0.0f, -54.0f};
    background.rect.size = {490.0f, rowHeight};
    background.color = {0.16f, 0.2f, 0.34f, 0.92f};
    LeaderBoardEntryUI& entry = row.addComponent<LeaderBoardEntryUI>();
    entry._rank = addLabel(scene, &row, "_rank", {0.0f, 0.5f}, {14.0f, 0.0f});
    entry._name = addLabel(scene, &row, "_name", {0.0f, 0.5f}, {70.0f, 0.0f});
    entry._distance = addLabel(scene, &row, "_distance", {1.0f, 0.5f}, {-14.0f, 0.0f});
    for (TextLabel* label : {entry._rank.get(), entry._name.get(), entry._distance.get()})
        label->fontSize = 22.0f;
    entry._rank->bold = true;
    entry._name->rect.size.x = 300.0f;
    entry._name->shrinkToFit = true;  // names are up to 25 characters, as wide as the board itself
    row.setActive(false);
    controller.entryUITemplate = &row;

    // Where the rows go: the board on its way, empty, or out of reach, so the frame is never blank.
    TextLabel& status = addLabel(scene, &f, "boardStatus", {0.5f, 0.5f}, {0.0f, 20.0f});
    status.fontSize = 20.0f;
    status.rect.size = {490.0f, 80.0f};
    status.color = {0.85f, 0.88f, 0.95f, 1.0f};
    controller.statusText = status;
    return frame;
}

namespace {

// The menu's online controls and screens as the game built them before they were data: what is used
// when the scene file is missing or has a problem.
void buildMenuOnlineScreensInCode(Scene& scene) {
    GameObject& canvas = scene.createObject("OnlineCanvas");
    // On a tall screen the two controls move into the menu's grid at the size its other controls have.
    PortraitLayout& tall = canvas.addComponent<PortraitLayout>();
    // The controls that open the two screens come first, so an open screen's veil covers them.
    Button& openBoard =
        addButton(scene, &canvas, "LeaderboardButton", {1.0f, 1.0f}, menuCornerPlace(0), "LEADERBOARD");
    Button& openName = addButton(scene, &canvas, "NameButton", {1.0f, 1.0f}, menuCornerPlace(1), "NAME");
    for (Button* b : {&openBoard, &openName}) {
        b->rect.size = menuCornerButton;
        b->labelSize = menuCornerLabel;
    }
    tall.addPlace(openBoard, menuGridPlace(2, 1.0f));
    tall.addPlace(openName, menuGridPlace(3, 1.0f));

    // The screens stand apart from the canvas: on a tall screen its controls shrink into the menu's
    // grid, while the screens keep the size of text and controls every other screen has.
    GameObject& screens = scene.createObject("OnlineScreens");

    // The weekly board, shown without posting anything.
    GameObject& boardScreen = scene.createObject("LeaderboardScreen", &screens);
    boardScreen.setActive(false);
    // A screen of its own: the garage's controls under it take no presses and no focus.
    boardScreen.addComponent<CanvasGroup>().modal = true;
    addBlockingVeil(scene, boardScreen);
    LeaderBoardController& board = boardScreen.addComponent<LeaderBoardController>();
    addBoardRows(scene, boardScreen, board, {0.0f, 40.0f});
    Button& close =
        addButton(scene, &boardScreen, "CloseLeaderboardButton", {0.5f, 0.5f}, {0.0f, -285.0f}, "CLOSE");
    close.rect.size = {220.0f, 56.0f};

    // The name panel: the name now, a field to type a new one, and the control that sends it.
    GameObject& namePanel = scene.createObject("NamePanel", &screens);
    namePanel.setActive(false);
    namePanel.addComponent<CanvasGroup>().modal = true;
    addBlockingVeil(scene, namePanel);
    addPanel(scene, namePanel, "nameFrame", {0.0f, 20.0f}, {560.0f, 330.0f});
    TextLabel& heading = addLabel(scene, &namePanel, "nameTitle", {0.5f, 0.5f}, {0.0f, 150.0f}, "YOUR NAME");
    heading.fontSize = 34.0f;
    heading.bold = true;
    PlayerNameChange& names = namePanel.addComponent<PlayerNameChange>();
    names.userID = addLabel(scene, &namePanel, "userID", {0.5f, 0.5f}, {0.0f, 90.0f}, "Player");
    names.userID->fontSize = 30.0f;
    names.userID->color = {1.0f, 0.8f, 0.35f, 1.0f};
    names.userID->rect.size = {500.0f, 44.0f};
    names.userID->shrinkToFit = true;  // up to 25 characters, wider than the panel at this size
    Button& field = addButton(scene, &namePanel, "NameInput", {0.5f, 0.5f}, {0.0f, 15.0f}, "");
    field.rect.size = {460.0f, 60.0f};
    field.normalColor = {0.92f, 0.93f, 0.97f, 1.0f};
    field.hoveredColor = {1.0f, 1.0f, 1.0f, 1.0f};
    field.pressedColor = {0.85f, 0.87f, 0.93f, 1.0f};
    field.labelColor = {0.08f, 0.1f, 0.2f, 1.0f};
    field.gameObject().addComponent<TextInput>().placeholder = "type a new name";
    Button& submit =
        addButton(scene, &namePanel, "SubmitNameButton", {0.5f, 0.5f}, {-120.0f, -75.0f}, "SAVE");
    Button& closeName =
        addButton(scene, &namePanel, "CloseNameButton", {0.5f, 0.5f}, {120.0f, -75.0f}, "CLOSE");
    submit.rect.size = closeName.rect.size = {210.0f, 56.0f};
}

}  // namespace

void addMenuOnlineScreens(Scene& scene) {
    const LoadedScene screens =
        loadScreens(scene, "online", "the online screens are built in",
                    {{"OnlineCanvas/LeaderboardButton", "Button"},
                     {"OnlineCanvas/NameButton", "Button"},
                     {"OnlineScreens/LeaderboardScreen", "LeaderBoardController"},
                     {"OnlineScreens/LeaderboardScreen/CloseLeaderboardButton", "Button"},
                     {"OnlineScreens/NamePanel", "PlayerNameChange"},
                     {"OnlineScreens/NamePanel/NameInput", "TextInput"},
                     {"OnlineScreens/NamePanel/SubmitNameButton", "Button"},
                     {"OnlineScreens/NamePanel/CloseNameButton", "Button"}},
                    buildMenuOnlineScreensInCode);
    Button& openBoard = screens.get<Button>("OnlineCanvas/LeaderboardButton");
    Button& openName = screens.get<Button>("OnlineCanvas/NameButton");
    GameObject& boardScreen = screens.object("OnlineScreens/LeaderboardScreen");
    LeaderBoardController& board = screens.get<LeaderBoardController>("OnlineScreens/LeaderboardScreen");
    // Offline when the menu started, the board's opening tries the login again and the board
    // follows it: a player back online need not play a run first.
    if (BackendLogin* login = scene.findComponent<BackendLogin>()) {
        login->onLoginAnswered.add(board, &LeaderBoardController::OnLoginAnswered);
        openBoard.onClick.add(board, std::function<void()>([board = Ref<LeaderBoardController>(&board),
                                                            login = Ref<BackendLogin>(login)] {
                                  if (board && login) board->RetryLogin(*login);
                              }));
    }
    showOnClick(openBoard, boardScreen, true);
    showOnClick(screens.get<Button>("OnlineScreens/LeaderboardScreen/CloseLeaderboardButton"), boardScreen,
                false);

    GameObject& namePanel = screens.object("OnlineScreens/NamePanel");
    PlayerNameChange& names = screens.get<PlayerNameChange>("OnlineScreens/NamePanel");
    TextInput& input = screens.get<TextInput>("OnlineScreens/NamePanel/NameInput");
    Button& submit = screens.get<Button>("OnlineScreens/NamePanel/SubmitNameButton");
    auto send = [names = Ref<PlayerNameChange>(&names), input = Ref<TextInput>(&input)] {
        if (names && input) names->SubmitName(*input);
    };
    submit.onClick.add(submit, std::function<void()>(send));
    input.onSubmit.add(input, std::function<void()>(send));  // Enter in the field sends too
    showOnClick(openName, namePanel, true);
    showOnClick(screens.get<Button>("OnlineScreens/NamePanel/CloseNameButton"), namePanel, false);
}

void addOnlineState(Scene& scene, nlohmann::json& dump) {
    nlohmann::json online;
    online["playerId"] = storedPlayerId.get();
    PlayerNameChange* names = scene.findComponent<PlayerNameChange>();
    online["userID"] = names && names->userID ? nlohmann::json(names->userID->text) : nlohmann::json(nullptr);
    nlohmann::json rows = nlohmann::json::array();
    online["boardStatus"] = nullptr;
    for (LeaderBoardController* board : scene.findComponents<LeaderBoardController>()) {
        if (!board->gameObject().activeInHierarchy()) continue;
        if (board->statusText) online["boardStatus"] = board->statusText->text;
        for (const Ref<GameObject>& row : board->tempDataToBeDeleted) {
            if (!row || row->destroying()) continue;
            auto* entry = row->getComponent<LeaderBoardEntryUI>();
            auto* background = row->getComponent<Image>();
            if (!entry) continue;
            auto text = [](const Ref<TextLabel>& l) { return l ? l->text : std::string(); };
            nlohmann::json shown = {
                {"rank", text(entry->_rank)},
                {"name", text(entry->_name)},
                {"distance", text(entry->_distance)},
                {"own", background && background->color == LeaderBoardController::ownRowColor}};
            if (entry->checking) shown["checking"] = true;
            rows.push_back(std::move(shown));
        }
    }
    online["rows"] = std::move(rows);
    online["pendingRequests"] = webClient().pendingCount();
    dump["online"] = std::move(online);
}

}  // namespace kv
