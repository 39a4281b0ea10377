#include "scenes/run_hud.h"

#include "ads/ads_manager.h"
#include "garage/cash.h"
#include "menus/disable_canvas.h"
#include "menus/portrait_layout.h"
#include "menus/tutorial.h"
#include "online/leaderboard.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/levelkit/end_screen.h"
#include "run/boost_ui.h"
#include "run/level_speed.h"
#include "run/main_player.h"
#include "run/pause_menu.h"
#include "run/pickups.h"
#include "run/revive.h"
#include "run/run_result.h"
#include "scenes/online_screens.h"
#include "scenes/scenes.h"
#include "scenes/ui_builders.h"

namespace kv {
namespace {

// The revive offer: shown by a crash, closed by its exit animation or by its countdown.
void buildReviveObjects(Scene& s, GameObject& root) {
    GameObject& revive = s.createObject("ReviveCanvas", &root);
    revive.setActive(false);
    revive.addComponent<ReviveUI>();
    revive.addComponent<Revive>();
    revive.addComponent<CanvasGroup>().modal = true;
    revive.addComponent<Animator>();
    revive.addComponent<DisableCanvas>();
    addBackdrop(s, revive);
    TextLabel& reviveTitle = addLabel(s, &revive, "reviveTitle", {0.5f, 0.5f}, {0.0f, 170.0f}, "CONTINUE?");
    reviveTitle.fontSize = 44.0f;
    reviveTitle.bold = true;
    Image& counter = s.createObject("reviveCounterImage", &revive).addComponent<Image>();
    counter.radialFill = true;
    counter.color = {1.0f, 0.75f, 0.2f, 1.0f};
    counter.rect.size = {170.0f, 170.0f};
    counter.rect.offset = {0.0f, 40.0f};
    Button& gems = addButton(s, &revive, "gemsButton", {0.5f, 0.5f}, {-130.0f, -110.0f}, "REVIVE");
    gems.rect.size = {220.0f, 64.0f};
    // The price under the button, after its gem as every gem price is shown: the pair stands about
    // centred under the button for the prices a run reaches.
    addImage(s, &gems.gameObject(), "gemsIcon", {0.5f, 0.0f}, {-25.0f, -31.0f}, {22.0f, 28.0f}, "gem",
             gemColor);
    addLabel(s, &gems.gameObject(), "gemsCount", {0.5f, 0.0f}, {-8.0f, -34.0f}, "50").rect.pivot = {0.0f,
                                                                                                    0.0f};
    Button& ads = addButton(s, &revive, "adsButton", {0.5f, 0.5f}, {130.0f, -110.0f}, "WATCH AD");
    ads.rect.size = {220.0f, 64.0f};
    // Clear of the revive's price, which hangs under REVIVE.
    Button& skip = addButton(s, &revive, "SkipReviveButton", {0.5f, 0.5f}, {0.0f, -226.0f}, "NO THANKS");
    skip.rect.size = {220.0f, 56.0f};
    skip.normalColor = {0.25f, 0.27f, 0.32f, 0.9f};
    skip.back = true;
}

// The end-of-run panel: the run's distance, back to the menu, or run again.
void buildBoardObjects(Scene& s, GameObject& root) {
    GameObject& board = s.createObject("LeaderboardCanvas", &root);
    board.setActive(false);
    LeaderBoardController& panel = board.addComponent<LeaderBoardController>();
    board.addComponent<RunResult>();
    board.addComponent<CanvasGroup>().modal = true;
    board.addComponent<CanvasFade>();
    board.addComponent<EndScreen>();
    PortraitLayout& tall = board.addComponent<PortraitLayout>();
    addBackdrop(s, board);
    TextLabel& runOver = addLabel(s, &board, "runOverTitle", {0.5f, 0.5f}, {-300.0f, 150.0f}, "RUN OVER");
    runOver.fontSize = 48.0f;
    runOver.bold = true;
    TextLabel& runDistance = addLabel(s, &board, "runDistance", {0.5f, 0.5f}, {-300.0f, 70.0f}, "0m");
    runDistance.fontSize = 56.0f;
    runDistance.bold = true;
    Image& boardFrame = addBoardRows(s, board, panel, {300.0f, 0.0f});
    TextLabel& best = addLabel(s, &board, "bestDistance", {0.5f, 0.5f}, {-300.0f, 18.0f}, "BEST 0m");
    best.fontSize = 30.0f;
    best.bold = true;
    addLabel(s, &board, "runGems", {0.5f, 0.5f}, {-300.0f, -22.0f}, "+0 GEMS").color = gemColor;
    Button& menu = addButton(s, &board, "MainMenuButton", {0.5f, 0.5f}, {-420.0f, -100.0f}, "MENU");
    menu.rect.size = {220.0f, 64.0f};
    menu.back = true;
    Button& again = addButton(s, &board, "RestartButton", {0.5f, 0.5f}, {-180.0f, -100.0f}, "RESTART");
    again.rect.size = {220.0f, 64.0f};
    // On a tall screen the two columns stack, at full size: the result, the board, then the controls.
    auto place = [&tall](UiElement& e, glm::vec2 offset) {
        UiRect portrait = e.rect;
        portrait.offset = offset;
        tall.addPlace(e, portrait);
    };
    place(runOver, {0.0f, 450.0f});
    place(runDistance, {0.0f, 370.0f});
    place(best, {-120.0f, 300.0f});
    place(*board.findChild("runGems")->getComponent<TextLabel>(), {120.0f, 300.0f});
    place(boardFrame, {0.0f, -20.0f});
    place(menu, {-125.0f, -340.0f});
    place(again, {125.0f, -340.0f});
}

// The pause menu, over everything else.
void buildPauseObjects(Scene& s, GameObject& root) {
    GameObject& panel = s.createObject("PauseCanvas", &root);
    panel.setActive(false);
    panel.addComponent<CanvasGroup>().modal = true;
    addBackdrop(s, panel);
    TextLabel& paused = addLabel(s, &panel, "pauseTitle", {0.5f, 0.5f}, {0.0f, 170.0f}, "PAUSED");
    paused.fontSize = 48.0f;
    paused.bold = true;
    float y = 60.0f;
    for (const char* name : {"ResumeButton", "PauseRestartButton", "HomeButton"}) {
        const std::string n = name;
        Button& b = addButton(s, &panel, n, {0.5f, 0.5f}, {0.0f, y},
                              n == "ResumeButton" ? "RESUME"
                              : n == "HomeButton" ? "HOME"
                                                  : "RESTART");
        b.rect.size = {280.0f, 68.0f};
        b.back = n == "ResumeButton";
        y -= 92.0f;
    }
}

}  // namespace

void buildRunHudObjects(Scene& s) {
    GameObject& root = s.createObject("HUD");
    root.addComponent<BoostUI>();
    root.addComponent<PauseMenu>();
    root.addComponent<CanvasController>();
    addImage(s, &root, "gemIcon", {1.0f, 1.0f}, {-24.0f, -22.0f}, {36.0f, 36.0f}, "gem", gemColor);
    addLabel(s, &root, "gemText", {1.0f, 1.0f}, {-72.0f, -20.0f}, "0");
    TextLabel& distance = addLabel(s, &root, "distanceText", {0.5f, 1.0f}, {0.0f, -18.0f}, "0m");
    distance.fontSize = 40.0f;
    distance.rect.size = {140.0f, 48.0f};
    distance.bold = true;
    Slider& boostSlider = s.createObject("boostSlider", &root).addComponent<Slider>();
    boostSlider.setRange(0.0f, 6.0f);
    boostSlider.rect.anchor = boostSlider.rect.pivot = {0.0f, 1.0f};
    boostSlider.rect.offset = {24.0f, -28.0f};
    boostSlider.rect.size = {200.0f, 18.0f};  // clear of the distance on a phone held upright
    addLabel(s, &root, "boostLabel", {0.0f, 1.0f}, {24.0f, -52.0f}, "BOOST").fontSize = 18.0f;
    // The pause control, under the screens that come up over the run (they dim and block it).
    Button& pauseButton = addButton(s, &root, "PauseButton", {1.0f, 1.0f}, {-20.0f, -72.0f}, "II");
    pauseButton.rect.size = {80.0f, 80.0f};
    pauseButton.back = true;
    buildReviveObjects(s, root);
    buildBoardObjects(s, root);
    buildPauseObjects(s, root);
}

void setRunHudReferences(const LoadedScene& o) {
    o.get<BoostUI>("HUD").boostSlider = o.get<Slider>("HUD/boostSlider");
    PauseMenu& pause = o.get<PauseMenu>("HUD");
    pause.pauseButton = o.get<Button>("HUD/PauseButton");
    pause.player = o.get<MainPlayer>("Vehicle");
    pause.coveringScreens = {o.object("HUD/ReviveCanvas"), o.object("HUD/LeaderboardCanvas")};
    pause.pausePanel = o.object("HUD/PauseCanvas");
    o.get<CanvasController>("HUD").reviveCanvas = o.object("HUD/ReviveCanvas");

    ReviveUI& ui = o.get<ReviveUI>("HUD/ReviveCanvas");
    Revive& actions = o.get<Revive>("HUD/ReviveCanvas");
    ui.revive = actions;
    ui.leaderboardUI = o.object("HUD/LeaderboardCanvas");
    ui.reviveCounterImage = o.get<Image>("HUD/ReviveCanvas/reviveCounterImage");
    ui.gemsButton = o.get<Button>("HUD/ReviveCanvas/gemsButton");
    ui.gemsCount = o.get<TextLabel>("HUD/ReviveCanvas/gemsButton/gemsCount");
    ui.adsButton = o.get<Button>("HUD/ReviveCanvas/adsButton");
    actions.mainPlayer = o.get<MainPlayer>("Vehicle");
    actions.reviveUI = ui;
    actions.cash = o.get<Cash>("Services");
    actions.adsManager = o.get<AdsManager>("Services");

    const std::string b = "HUD/LeaderboardCanvas";
    LeaderBoardController& panel = o.get<LeaderBoardController>(b);
    panel.distance = o.get<Distance>("Level");
    panel.runDistanceText = o.get<TextLabel>(b + "/runDistance");
    RunResult& result = o.get<RunResult>(b);
    result.distance = o.get<Distance>("Level");
    result.mainPlayer = o.get<MainPlayer>("Vehicle");
    result.bestText = o.get<TextLabel>(b + "/bestDistance");
    result.runGemsText = o.get<TextLabel>(b + "/runGems");
    o.get<CanvasFade>(b).group = o.get<CanvasGroup>(b);
}

void wireRunHud(const LoadedScene& o) {
    PauseMenu& pause = o.get<PauseMenu>("HUD");
    o.get<Button>("HUD/PauseButton").onClick.add(pause, &PauseMenu::Pause);
    o.get<Button>("HUD/PauseCanvas/ResumeButton").onClick.add(pause, &PauseMenu::Resume);
    o.get<Button>("HUD/PauseCanvas/PauseRestartButton").onClick.add(pause, &PauseMenu::Restart);
    o.get<Button>("HUD/PauseCanvas/HomeButton").onClick.add(pause, &PauseMenu::Home);

    const std::string r = "HUD/ReviveCanvas";
    ReviveUI& ui = o.get<ReviveUI>(r);
    Revive& actions = o.get<Revive>(r);
    o.get<Button>(r + "/gemsButton").onClick.add(actions, &Revive::RevivePlayer);
    if (AdsManager* manager = actions.adsManager.get())
        o.get<Button>(r + "/adsButton").onClick.add(*manager, &AdsManager::ShowRewardedAd);
    o.get<Button>(r + "/SkipReviveButton").onClick.add(ui, &ReviveUI::SkipRevive);
    // The exit animation "shift" ends by closing the screen, so its countdown never runs under a
    // resumed run.
    Animator& anim = o.get<Animator>(r);
    anim.addState("Shown", 1.0f, true);
    Animator::State& exit = anim.addState("Exit", 0.25f);
    anim.addTransition(Animator::anyState, "shift", "Exit");
    exit.onEnd.add(o.get<DisableCanvas>(r), &DisableCanvas::DisableObject);

    const std::string b = "HUD/LeaderboardCanvas";
    Button& menu = o.get<Button>(b + "/MainMenuButton");
    menu.onClick.add(actions, &Revive::OpenMainMenu);
    // Pressed once: the panel fades while the menu loads, and a second press cannot ask again.
    menu.onClick.add(o.get<CanvasFade>(b), &CanvasFade::Begin);
    menu.onClick.add(menu, std::function<void()>([&menu] { menu.interactable = false; }));
    EndScreen& endScreen = o.get<EndScreen>(b);
    Button& again = o.get<Button>(b + "/RestartButton");
    again.onClick.add(endScreen, &EndScreen::Restart);
    // Restarting from the end screen starts a fresh run: the run scene loads again.
    again.onClick.add(endScreen, std::function<void()>([] { Engine::current().loadScene(runSceneIndex); }));

    Tutorial& tutorial = o.get<Tutorial>("Tutorial");
    o.get<Button>("TutorialCanvas/TutorialWindow/TutorialCompleteButton")
        .onClick.add(tutorial, &Tutorial::TotorialComplete);
}

void buildRunTutorialObjects(Scene& s) {
    GameObject& canvas = s.createObject("TutorialCanvas");
    // On a tall screen the two columns stack, each move over what it does, at full size.
    PortraitLayout& tall = canvas.addComponent<PortraitLayout>();
    GameObject& w = addOverlayWindow(s, canvas, "TutorialWindow", {820.0f, 512.0f});
    TextLabel& title = addLabel(s, &w, "tutorialTitle", {0.5f, 1.0f}, {0.0f, -24.0f}, "HOW TO DRIVE");
    title.fontSize = 40.0f;
    title.bold = true;
    title.rect.size = {500.0f, 50.0f};
    struct Line {
        const char* gesture;
        const char* does;
    };
    const Line lines[] = {{"swipe left, right  -  arrows, A, D", "change lane"},
                          {"swipe up  -  up arrow, W", "jump"},
                          {"swipe down  -  down arrow, S", "drop back onto the track"},
                          {"double tap  -  Space", "boost (uses 2 of the charge)"},
                          {"gems", "add to the boost and the wallet"},
                          {"violet bar after a ramp", "drop to pass under it"},
                          {"lasers, falls, side walls", "end the run"}};
    float y = -100.0f;
    int i = 0;
    for (const Line& l : lines) {
        TextLabel& gesture =
            addLabel(s, &w, "gesture" + std::to_string(i), {0.0f, 1.0f}, {40.0f, y}, l.gesture);
        gesture.fontSize = 21.0f;
        gesture.bold = true;
        gesture.rect.size = {400.0f, 32.0f};
        TextLabel& does = addLabel(s, &w, "does" + std::to_string(i++), {0.0f, 1.0f}, {480.0f, y}, l.does);
        does.fontSize = 21.0f;
        does.color = {0.75f, 0.82f, 0.95f, 1.0f};
        does.rect.size = {300.0f, 32.0f};
        const float tallY = -100.0f - 68.0f * static_cast<float>(i - 1);
        UiRect gestureTall = gesture.rect, doesTall = does.rect;
        gestureTall.offset = {40.0f, tallY};
        doesTall.offset = {64.0f, tallY - 30.0f};
        doesTall.size.x = 560.0f;
        tall.addPlace(gesture, gestureTall);
        tall.addPlace(does, doesTall);
        y -= 42.0f;
    }
    if (Image* window = w.getComponent<Image>()) {
        UiRect windowTall = window->rect;
        windowTall.size = {660.0f, 100.0f + 68.0f * static_cast<float>(std::size(lines)) + 110.0f};
        tall.addPlace(*window, windowTall);
    }
    Button& done = addButton(s, &w, "TutorialCompleteButton", {0.5f, 0.0f}, {0.0f, 26.0f}, "GOT IT");
    // Esc or B, and Enter or A, close it; the arrows stay the game's, to try the moves.
    done.back = true;
    done.confirm = true;
    done.rect.size = {240.0f, 66.0f};
    done.normalColor = {0.1f, 0.68f, 0.34f, 0.95f};
    s.createObject("Tutorial").addComponent<Tutorial>().tutorialCanvas = canvas;
}

}  // namespace kv
