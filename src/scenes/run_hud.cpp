/*
 * Builds the screens drawn over a run and connects their controls to the run's components. The HUD
 * comes first, with the pause menu and two empty, inactive canvases for the revive offer and the
 * end panel; pointers to these travel in a RunHud. A second step fills the two canvases once the
 * player and the distance exist, since their components refer to both. The tutorial overlay is
 * separate: it is loaded from the scene file or built in code, and its button is connected the
 * same way in both cases.
 */
#include "scenes/run_hud.h"

#include "ads/ads_manager.h"
#include "garage/cash.h"
#include "menus/disable_canvas.h"
#include "menus/portrait_layout.h"
#include "menus/tutorial.h"
#include "online/leaderboard.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/core/scene_file.h"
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

// Takes only the wallet, so it does not depend on the player. The returned RunHud points at
// objects created in the scene and is good only while they live. It must still go to
// wireRunScreens, or both canvases stay empty.
RunHud buildRunHud(Scene& s, Cash& cash) {
    RunHud hud;
    GameObject& root = s.createObject("HUD");
    hud.root = &root;
    addImage(s, &root, "gemIcon", {1.0f, 1.0f}, {-24.0f, -22.0f}, {36.0f, 36.0f}, "gem", gemColor);
    TextLabel& gemLabel = addLabel(s, &root, "gemText", {1.0f, 1.0f}, {-72.0f, -20.0f}, "0");
    cash.gemText = gemLabel;
    hud.distanceLabel = &addLabel(s, &root, "distanceText", {0.5f, 1.0f}, {0.0f, -18.0f}, "0m");
    hud.distanceLabel->fontSize = 40.0f;
    hud.distanceLabel->rect.size = {140.0f, 48.0f};
    hud.distanceLabel->bold = true;

    GameObject& sliderObject = s.createObject("boostSlider", &root);
    Slider& boostSlider = sliderObject.addComponent<Slider>();
    boostSlider.setRange(0.0f, 6.0f);
    boostSlider.rect.anchor = boostSlider.rect.pivot = {0.0f, 1.0f};
    boostSlider.rect.offset = {24.0f, -28.0f};
    boostSlider.rect.size = {200.0f, 18.0f};  // clear of the distance on a phone held upright
    hud.boostUI = &root.addComponent<BoostUI>();
    hud.boostUI->boostSlider = boostSlider;
    addLabel(s, &root, "boostLabel", {0.0f, 1.0f}, {24.0f, -52.0f}, "BOOST").fontSize = 18.0f;

    // The pause control, under the screens that come up over the run (they dim and block it).
    PauseMenu& pause = root.addComponent<PauseMenu>();
    Button& pauseButton = addButton(s, &root, "PauseButton", {1.0f, 1.0f}, {-20.0f, -72.0f}, "II");
    pauseButton.rect.size = {80.0f, 80.0f};
    pauseButton.onClick.add(pause, &PauseMenu::Pause);
    pauseButton.back = true;
    pause.pauseButton = pauseButton;

    // The revive offer: shown by a crash, closed by its exit animation or by its countdown.
    GameObject& revive = s.createObject("ReviveCanvas", &root);
    revive.setActive(false);
    hud.reviveCanvas = &revive;
    // Made after the revive canvas and before the pause canvas: the order among the HUD's children
    // decides which screen lies over which.
    GameObject& leaderboard = s.createObject("LeaderboardCanvas", &root);
    leaderboard.setActive(false);
    hud.leaderboard = &leaderboard;
    hud.canvasController = &root.addComponent<CanvasController>();
    hud.canvasController->reviveCanvas = revive;
    pause.coveringScreens = {revive, leaderboard};

    // The pause menu, over everything else.
    GameObject& panel = s.createObject("PauseCanvas", &root);
    panel.setActive(false);
    pause.pausePanel = panel;
    panel.addComponent<CanvasGroup>().modal = true;
    addBackdrop(s, panel);
    TextLabel& paused = addLabel(s, &panel, "pauseTitle", {0.5f, 0.5f}, {0.0f, 170.0f}, "PAUSED");
    paused.fontSize = 48.0f;
    paused.bold = true;
    struct Choice {
        const char* name;
        const char* label;
        void (PauseMenu::*action)();
    };
    const Choice choices[] = {{"ResumeButton", "RESUME", &PauseMenu::Resume},
                              {"PauseRestartButton", "RESTART", &PauseMenu::Restart},
                              {"HomeButton", "HOME", &PauseMenu::Home}};
    float y = 60.0f;
    // Rows step down by 92: RESUME at 60, RESTART at -32, HOME at -124. With buttons 68 high that
    // leaves 24 between them.
    for (const Choice& c : choices) {
        Button& b = addButton(s, &panel, c.name, {0.5f, 0.5f}, {0.0f, y}, c.label);
        b.rect.size = {280.0f, 68.0f};
        b.onClick.add(pause, c.action);
        // True for RESUME alone, so the back key that opened the menu also closes it rather than
        // leaving the run.
        b.back = c.action == &PauseMenu::Resume;
        y -= 92.0f;
    }
    return hud;
}

// Call once, with the hud from buildRunHud: reviveCanvas and leaderboard are dereferenced
// unchecked, and a second call would add the components and controls again.
void wireRunScreens(Scene& s, const RunHud& hud, MainPlayer& player, Cash& cash, Distance& distance) {
    GameObject& revive = *hud.reviveCanvas;
    addBackdrop(s, revive);
    ReviveUI& ui = revive.addComponent<ReviveUI>();
    Revive& actions = revive.addComponent<Revive>();
    actions.mainPlayer = player;
    // The pause menu was made with the HUD, before a player was at hand, so it gets one here; a
    // scene without a PauseMenu skips the step.
    if (PauseMenu* pause = s.findComponent<PauseMenu>()) pause->player = player;
    actions.reviveUI = ui;
    actions.cash = cash;
    actions.adsManager = s.findComponent<AdsManager>();
    ui.revive = actions;
    ui.leaderboardUI = *hud.leaderboard;

    TextLabel& reviveTitle = addLabel(s, &revive, "reviveTitle", {0.5f, 0.5f}, {0.0f, 170.0f}, "CONTINUE?");
    reviveTitle.fontSize = 44.0f;
    reviveTitle.bold = true;
    GameObject& ring = s.createObject("reviveCounterImage", &revive);
    Image& counter = ring.addComponent<Image>();
    counter.radialFill = true;
    counter.color = {1.0f, 0.75f, 0.2f, 1.0f};
    counter.rect.size = {170.0f, 170.0f};
    counter.rect.offset = {0.0f, 40.0f};
    ui.reviveCounterImage = counter;
    Button& gems = addButton(s, &revive, "gemsButton", {0.5f, 0.5f}, {-130.0f, -110.0f}, "REVIVE");
    gems.rect.size = {220.0f, 64.0f};
    ui.gemsButton = gems;
    gems.onClick.add(actions, &Revive::RevivePlayer);
    // The price under the button, after its gem as every gem price is shown: the pair stands about
    // centred under the button for the prices a run reaches.
    addImage(s, &gems.gameObject(), "gemsIcon", {0.5f, 0.0f}, {-25.0f, -31.0f}, {22.0f, 28.0f}, "gem",
             gemColor);
    ui.gemsCount = &addLabel(s, &gems.gameObject(), "gemsCount", {0.5f, 0.0f}, {-8.0f, -34.0f}, "50");
    // With the pivot at the left edge the label's box starts at -8, beside the gem, whatever its
    // width; a centred pivot would let a wider box reach over the icon.
    ui.gemsCount->rect.pivot = {0.0f, 0.0f};
    Button& ads = addButton(s, &revive, "adsButton", {0.5f, 0.5f}, {130.0f, -110.0f}, "WATCH AD");
    ads.rect.size = {220.0f, 64.0f};
    ui.adsButton = ads;
    // The scene may hold no AdsManager; the button then gets no click handler, where an unchecked
    // dereference would fail.
    if (AdsManager* manager = actions.adsManager.get())
        ads.onClick.add(*manager, &AdsManager::ShowRewardedAd);
    // Clear of the revive's price, which hangs under REVIVE.
    Button& skip = addButton(s, &revive, "SkipReviveButton", {0.5f, 0.5f}, {0.0f, -226.0f}, "NO THANKS");
    skip.rect.size = {220.0f, 56.0f};
    skip.normalColor = {0.25f, 0.27f, 0.32f, 0.9f};
    skip.onClick.add(ui, &ReviveUI::SkipRevive);
    skip.back = true;
    revive.addComponent<CanvasGroup>().modal = true;

    // The exit animation "shift" ends by closing the screen, so its countdown never runs under a
    // resumed run.
    Animator& anim = revive.addComponent<Animator>();
    anim.addState("Shown", 1.0f, true);
    Animator::State& exit = anim.addState("Exit", 0.25f);
    // The "shift" trigger leads to Exit from any state, so the screen can close whatever the
    // animator is playing. Exit lasts 0.25 s and its end event calls DisableObject; without that
    // handler the animation would finish and leave the canvas active.
    anim.addTransition(Animator::anyState, "shift", "Exit");
    DisableCanvas& closer = revive.addComponent<DisableCanvas>();
    exit.onEnd.add(closer, &DisableCanvas::DisableObject);

    // The end-of-run panel: the run's distance, back to the menu, or run again.
    GameObject& board = *hud.leaderboard;
    addBackdrop(s, board);
    TextLabel& runOver = addLabel(s, &board, "runOverTitle", {0.5f, 0.5f}, {-300.0f, 150.0f}, "RUN OVER");
    runOver.fontSize = 48.0f;
    runOver.bold = true;
    LeaderBoardController& panel = board.addComponent<LeaderBoardController>();
    panel.distance = distance;
    panel.runDistanceText = &addLabel(s, &board, "runDistance", {0.5f, 0.5f}, {-300.0f, 70.0f}, "0m");
    panel.runDistanceText->fontSize = 56.0f;
    panel.runDistanceText->bold = true;
    Image& boardFrame = addBoardRows(s, board, panel, {300.0f, 0.0f});
    RunResult& result = board.addComponent<RunResult>();
    result.distance = distance;
    result.mainPlayer = player;
    result.bestText = addLabel(s, &board, "bestDistance", {0.5f, 0.5f}, {-300.0f, 18.0f}, "BEST 0m");
    result.bestText->fontSize = 30.0f;
    result.bestText->bold = true;
    result.runGemsText = addLabel(s, &board, "runGems", {0.5f, 0.5f}, {-300.0f, -22.0f}, "+0 GEMS");
    result.runGemsText->color = gemColor;
    CanvasGroup& boardGroup = board.addComponent<CanvasGroup>();
    boardGroup.modal = true;
    CanvasFade& fade = board.addComponent<CanvasFade>();
    fade.group = boardGroup;
    EndScreen& endScreen = board.addComponent<EndScreen>();
    // In the wide layout the left column is centred on x -300: the two buttons stand at -420 and
    // -180, each 220 wide with 20 between them, and the board is opposite at 300.
    Button& menu = addButton(s, &board, "MainMenuButton", {0.5f, 0.5f}, {-420.0f, -100.0f}, "MENU");
    menu.rect.size = {220.0f, 64.0f};
    // OpenMainMenu belongs to the Revive component on the revive canvas, so this button depends on
    // that component though it sits on another screen.
    menu.onClick.add(actions, &Revive::OpenMainMenu);
    menu.back = true;
    // Pressed once: the panel fades while the menu loads, and a second press cannot ask again.
    menu.onClick.add(fade, &CanvasFade::Begin);
    // Capturing the button by reference holds because the handler is stored in that button's own
    // onClick.
    menu.onClick.add(menu, std::function<void()>([&menu] { menu.interactable = false; }));
    Button& again = addButton(s, &board, "RestartButton", {0.5f, 0.5f}, {-180.0f, -100.0f}, "RESTART");
    again.rect.size = {220.0f, 64.0f};
    again.onClick.add(endScreen, &EndScreen::Restart);
    // Restarting from the end screen starts a fresh run: the run scene loads again.
    again.onClick.add(endScreen, std::function<void()>([] { Engine::current().loadScene(runSceneIndex); }));
    // On a tall screen the two columns stack, at full size: the result, the board, then the controls.
    PortraitLayout& tall = board.addComponent<PortraitLayout>();
    // Copies the element's present rect and replaces only the offset, so size, anchor and pivot
    // carry over to the tall layout. Call it after those are set: a size changed later would not
    // reach the tall copy.
    auto place = [&tall](UiElement& e, glm::vec2 offset) {
        UiRect portrait = e.rect;
        portrait.offset = offset;
        tall.addPlace(e, portrait);
    };
    place(runOver, {0.0f, 450.0f});
    place(*panel.runDistanceText, {0.0f, 370.0f});
    place(*result.bestText, {-120.0f, 300.0f});
    place(*result.runGemsText, {120.0f, 300.0f});
    place(boardFrame, {0.0f, -20.0f});
    place(menu, {-125.0f, -340.0f});
    place(again, {125.0f, -340.0f});
}

namespace {

// The overlay as the game built it before its objects were data: what is used when the scene file is
// missing or has a problem.
Button& buildRunTutorialInCode(Scene& s) {
    // Builds both layouts at once: each row gets its wide rect directly and a tall one through
    // PortraitLayout. Tutorial goes on an object of its own, outside the canvas it refers to, and
    // the button is returned for the caller to connect.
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
        // The number advances only after this name is built, so row 0 is gesture0 and does0. From
        // here i is one ahead, hence the i - 1 below.
        TextLabel& does = addLabel(s, &w, "does" + std::to_string(i++), {0.0f, 1.0f}, {480.0f, y}, l.does);
        does.fontSize = 21.0f;
        does.color = {0.75f, 0.82f, 0.95f, 1.0f};
        does.rect.size = {300.0f, 32.0f};
        // Tall rows are 68 apart and hold two lines, the effect 30 under its gesture: row 0 is at
        // -100 and -130, row 6 at -508 and -538.
        const float tallY = -100.0f - 68.0f * static_cast<float>(i - 1);
        UiRect gestureTall = gesture.rect, doesTall = does.rect;
        gestureTall.offset = {40.0f, tallY};
        doesTall.offset = {64.0f, tallY - 30.0f};
        doesTall.size.x = 560.0f;
        tall.addPlace(gesture, gestureTall);
        tall.addPlace(does, doesTall);
        // Wide rows are 42 apart, so the seven run from -100 to -352. The wide window's height is
        // fixed at 512, so check the fit when adding a row.
        y -= 42.0f;
    }
    if (Image* window = w.getComponent<Image>()) {
        UiRect windowTall = window->rect;
        // The tall height follows the table: 100 above the first row, 68 for each row and 110 for
        // the button, so seven rows give 100 + 476 + 110 = 686.
        windowTall.size = {660.0f, 100.0f + 68.0f * static_cast<float>(std::size(lines)) + 110.0f};
        tall.addPlace(*window, windowTall);
    }
    Button& done = addButton(s, &w, "TutorialCompleteButton", {0.5f, 0.0f}, {0.0f, 26.0f}, "GOT IT");
    // Esc or B, and Enter or A, close it; the arrows stay the game's, to try the moves.
    done.back = true;
    done.confirm = true;
    done.rect.size = {240.0f, 66.0f};
    done.normalColor = {0.1f, 0.68f, 0.34f, 0.95f};
    Tutorial& tutorial = s.createObject("Tutorial").addComponent<Tutorial>();
    tutorial.tutorialCanvas = canvas;
    return done;
}

}  // namespace

// One of the two routes fills both pointers before the button is connected. They are used after
// the loaded scene object has gone out of scope, so they must refer to components the scene itself
// holds.
void buildRunTutorial(Scene& s) {
    Button* done = nullptr;
    Tutorial* tutorial = nullptr;
    if (const std::optional<LoadedScene> file =
            loadSceneFile(s, sceneFilePath("run"), "the run's tutorial overlay is built in")) {
        done = &file->get<Button>("TutorialCanvas/TutorialWindow/TutorialCompleteButton");
        tutorial = &file->get<Tutorial>("Tutorial");
    } else {
        done = &buildRunTutorialInCode(s);
        // The in-code builder hands back only the button, so the Tutorial it just added is
        // searched for; this counts on the scene having no other.
        tutorial = s.findComponent<Tutorial>();
    }
    done->onClick.add(*tutorial, &Tutorial::TotorialComplete);
}

}  // namespace kv
