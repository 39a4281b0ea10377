/*
 * Puts the achievements screen into a scene, connects its controls to the components that act on
 * them, and writes its rows and offer into the state dump. The objects come from a scene file or,
 * failing that, from the builder functions here. Both ways end in the same AchievementsParts, so
 * the wiring after them is written once and must not depend on which was used. The rows are cloned
 * from one hidden template, which therefore gets its wallet and claim handler before the open
 * control is connected.
 */
#include "scenes/achievements_screen.h"

#include <cmath>

#include "ads/ads_manager.h"
#include "ads/double_reward.h"
#include "garage/cash.h"
#include "menus/portrait_layout.h"
#include "platform/core/scene_file.h"
#include "platform/ui/pictures.h"
#include "platform/ui/scroll_list.h"
#include "rewards/achievements.h"
#include "scenes/ui_builders.h"

namespace kv {
namespace {

// Icons drawn in code: a disc in the kind's colour with a lighter ring, or a toothed gear.
void makeIcon(const std::string& name, glm::vec3 colour, bool gear) {
    // A picture already registered under this name is kept, so adding the screen again does not
    // draw the icons a second time.
    if (findPicture(name)) return;
    constexpr int size = 64;
    std::vector<std::uint8_t> rgba(size * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The half pixel measures from pixel centres: x = 0 gives -31.5 and x = 63 gives 31.5,
            // so the icon is symmetrical about its middle.
            const float dx = static_cast<float>(x) + 0.5f - size / 2.0f,
                        dy = static_cast<float>(y) + 0.5f - size / 2.0f;
            float r = std::hypot(dx, dy);
            float outer = 30.0f;
            if (gear) outer = 24.0f + 5.0f * (std::sin(std::atan2(dy, dx) * 8.0f) > 0 ? 1.0f : 0.0f);
            // The edge fades over one pixel instead of ending in steps: with an outer radius of
            // 30, a distance of 29.5 is fully covered, 30 is half covered and 30.5 is clear.
            const float cover = std::clamp(outer - r + 0.5f, 0.0f, 1.0f) *
                                (gear ? std::clamp(r - 9.0f + 0.5f, 0.0f, 1.0f) : 1.0f);
            // The ring is the part of the disc beyond radius 22, brightened by 1.35.
            const float light = !gear && r > 22.0f ? 1.35f : 1.0f;
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            // The brightened ring can pass the range of a byte, so each channel is capped before
            // the cast: a red of 0.95 becomes 0.95 * 1.35 * 255, about 327, and is stored as 255.
            p[0] = static_cast<std::uint8_t>(std::min(255.0f, colour.r * light * 255.0f));
            p[1] = static_cast<std::uint8_t>(std::min(255.0f, colour.g * light * 255.0f));
            p[2] = static_cast<std::uint8_t>(std::min(255.0f, colour.b * light * 255.0f));
            p[3] = static_cast<std::uint8_t>(cover * 255.0f);
        }
    // The pixel buffer is moved from here, so nothing may read it after this call.
    setPicture(name, size, size, std::move(rgba));
}

// Where a control goes on a tall screen: its rectangle with another offset (and size).
UiRect moved(const UiElement& e, glm::vec2 offset, glm::vec2 size = glm::vec2(-1.0f)) {
    // Works on a copy, so the element keeps its wide rectangle and the result keeps that
    // rectangle's anchor and pivot.
    UiRect r = e.rect;
    r.offset = offset;
    // The default size of -1 fails this test, so a caller that passes only an offset keeps the
    // element's present size.
    if (size.x > 0) r.size = size;
    return r;
}

// On a tall screen the list is narrower and its rows taller: the task on top, the bar and the
// progress under it, the claim control at the right.
constexpr float tallListWidth = 660.0f, tallRowSpacing = 120.0f, wideRowSpacing = 88.0f;

// The row every achievement is cloned from, under `list`. Its places on a tall screen go to `tall`.
GameObject& buildRowTemplate(Scene& scene, ScrollList& list, GameObject& twoXReward, PortraitLayout& tall) {
    // Being a child of the list, the template has the path AchievementList/AchievementRow, which
    // the scene file's version must have too.
    GameObject& row = scene.createObject("AchievementRow", &list.gameObject());
    Image& background = row.addComponent<Image>();
    background.color = {0.08f, 0.12f, 0.25f, 0.85f};
    // Reads the list's width and spacing, so both must be set before this function is called. The
    // 8 taken off is the gap between rows: a spacing of 88 gives a row 80 high.
    background.rect.size = {list.rect.size.x, list.rowSpacing - 8.0f};
    row.addComponent<CanvasGroup>();
    AchievementsUI& ui = row.addComponent<AchievementsUI>();
    ui.twoXReward = twoXReward;
    // The three icon names must match those addAchievementsScreen passes to makeIcon.
    ui.iconSprites[0] = "gem";
    ui.iconSprites[1] = "icon/duration";
    ui.iconSprites[2] = "icon/dash";
    ui.iconSprites[3] = "icon/distance";
    ui.claimIconSprites[0] = "gem";
    ui.claimIconSprites[1] = "gear";
    ui._icon = addImage(scene, &row, "_icon", {0.0f, 0.5f}, {18.0f, 0.0f}, {48.0f, 48.0f}, "",
                        {0.35f, 0.95f, 0.75f, 1.0f});
    ui._task = addLabel(scene, &row, "_task", {0.0f, 0.5f}, {84.0f, 14.0f});
    ui._task->fontSize = 24.0f;
    Slider& bar = scene.createObject("slider", &row).addComponent<Slider>();
    bar.rect.anchor = bar.rect.pivot = {0.0f, 0.5f};
    bar.rect.offset = {84.0f, -18.0f};
    bar.rect.size = {440.0f, 14.0f};
    ui.slider = bar;
    ui._progress = addLabel(scene, &row, "_progress", {0.0f, 0.5f}, {540.0f, -18.0f});
    ui._progress->fontSize = 20.0f;

    Button& claim = addButton(scene, &row, "Claim", {1.0f, 0.5f}, {-14.0f, 0.0f}, "");
    claim.rect.size = {170.0f, 56.0f};
    ui.claimControl = claim;
    ui.claimButton = addImage(scene, &claim.gameObject(), "claimButton", {0.5f, 0.5f}, {0.0f, 0.0f},
                              {162.0f, 48.0f}, "", {0.25f, 0.78f, 0.38f, 0.95f});
    ui._claimIcon = addImage(scene, &claim.gameObject(), "_claimIcon", {0.0f, 0.5f}, {14.0f, 0.0f},
                             {30.0f, 30.0f}, "", glm::vec4(1.0f));
    ui.claimButtonText = addLabel(scene, &claim.gameObject(), "claimButtonText", {0.5f, 0.5f}, {16.0f, 0.0f});
    ui.claimButtonText->bold = true;
    ui.claimButtonText->fontSize = 24.0f;

    // Each tall place starts as a copy of the wide rectangle, so anchors, offsets and sizes must
    // be final by now. A value changed later would not reach the tall layout. The tall row is 120
    // - 8 = 112 high, keeping the same gap as the wide one.
    tall.addPlace(background,
                  moved(background, background.rect.offset, {tallListWidth, tallRowSpacing - 8.0f}));
    tall.addPlace(*ui._task, moved(*ui._task, {84.0f, 30.0f}));
    tall.addPlace(bar, moved(bar, {84.0f, -6.0f}, {360.0f, 14.0f}));
    tall.addPlace(*ui._progress, moved(*ui._progress, {84.0f, -34.0f}));
    tall.addPlace(claim, moved(claim, {-14.0f, -6.0f}, {170.0f, 64.0f}));
    // The template itself is hidden; it serves as the source of the rows and is not one of them.
    row.setActive(false);
    return row;
}

// Builds the offer hidden and leaves its advertisement control without a handler.
// addAchievementsScreen connects that control, as it does for a panel loaded from a file.
GameObject& buildDoubleRewardPanel(Scene& scene, GameObject& screen) {
    GameObject& panel = scene.createObject("DoubleRewardPanel", &screen);
    panel.addComponent<CanvasGroup>().modal = true;
    // The veil is made before the frame, labels and button, so that they are drawn over it.
    addBlockingVeil(scene, panel);
    addImage(scene, &panel, "DoubleRewardFrame", {0.5f, 0.5f}, {0.0f, 0.0f}, {560.0f, 340.0f}, "",
             {0.1f, 0.12f, 0.22f, 0.97f});
    TextLabel& title =
        addLabel(scene, &panel, "DoubleRewardTitle", {0.5f, 0.5f}, {0.0f, 130.0f}, "DOUBLE IT?");
    title.bold = true;
    title.fontSize = 36.0f;
    DoubleReward& offer = panel.addComponent<DoubleReward>();
    offer._oldReward = addLabel(scene, &panel, "_oldReward", {0.5f, 0.5f}, {-150.0f, 40.0f}, "0");
    offer._newReward = addLabel(scene, &panel, "_newReward", {0.5f, 0.5f}, {150.0f, 40.0f}, "0");
    for (TextLabel* t : {offer._oldReward.get(), offer._newReward.get()}) {
        t->fontSize = 44.0f;
        t->bold = true;
    }
    offer._newReward->color = {1.0f, 0.8f, 0.25f, 1.0f};
    addLabel(scene, &panel, "DoubleRewardArrow", {0.5f, 0.5f}, {0.0f, 40.0f}, "x2 >").fontSize = 30.0f;
    Image& ring = addImage(scene, &panel, "reviveCounterImage", {0.5f, 0.5f}, {0.0f, -40.0f}, {80.0f, 80.0f},
                           "", {1.0f, 0.75f, 0.2f, 1.0f});
    ring.radialFill = true;
    offer.reviveCounterImage = ring;
    Button& watch = addButton(scene, &panel, "DoubleRewardButton", {0.5f, 0.5f}, {0.0f, -125.0f}, "WATCH AD");
    watch.rect.size = {260.0f, 60.0f};
    panel.setActive(false);
    return panel;
}

// What the code of the screen acts on, however it was made.
struct AchievementsParts {
    // Both makers fill these members by position in a braced list, so adding or reordering one
    // means changing both lists. The pointers own nothing: the objects belong to the scene.
    Button* open = nullptr;
    Button* close = nullptr;
    GameObject* screen = nullptr;
    ScrollList* list = nullptr;
    AchievementManager* manager = nullptr;
    AchievementsUI* row = nullptr;  // the template the rows are cloned from
    Button* claim = nullptr;        // the template's claim control
    DoubleReward* offer = nullptr;
    Button* watch = nullptr;  // the offer's advertisement control
    PortraitLayout* tall = nullptr;
};

// The screen as the game built it before its objects were data: what is used when the scene file is
// missing or has a problem.
AchievementsParts buildAchievementsScreenInCode(Scene& scene) {
    GameObject& canvas = scene.createObject("AchievementsCanvas");
    // The menu's control goes first, so the screen it opens covers it.
    Button& open =
        addButton(scene, &canvas, "AchievementsButton", {0.0f, 1.0f}, {240.0f, -140.0f}, "ACHIEVEMENTS");
    open.rect.size = {200.0f, 52.0f};
    open.labelSize = 22.0f;
    // On the canvas, which is always on, so a screen opened on a tall window is laid out for it before
    // its rows are cloned from the template. The screen keeps its full size there: a layout of its own
    // for a tall window, instead of a smaller copy of the wide one.
    PortraitLayout& tall = canvas.addComponent<PortraitLayout>();
    tall.addPlace(open, menuGridPlace(1, 1.0f));
    GameObject& screen = scene.createObject("AchievementsScreen", &canvas);
    screen.addComponent<CanvasGroup>().modal = true;
    addBlockingVeil(scene, screen);
    Image& frame = addImage(scene, &screen, "AchievementsFrame", {0.5f, 0.5f}, {0.0f, -10.0f},
                            {1000.0f, 620.0f}, "", {0.04f, 0.06f, 0.14f, 0.95f});
    TextLabel& title =
        addLabel(scene, &screen, "AchievementsTitle", {0.5f, 0.5f}, {0.0f, 265.0f}, "ACHIEVEMENTS");
    title.bold = true;
    title.fontSize = 40.0f;

    ScrollList& list = scene.createObject("AchievementList", &screen).addComponent<ScrollList>();
    list.rect.size = {940.0f, 440.0f};
    list.rect.offset = {0.0f, 0.0f};
    // Must be set before buildRowTemplate runs, since the row height is derived from it. The
    // list's 440 height then holds five rows of 88.
    list.rowSpacing = wideRowSpacing;
    Button& close =
        addButton(scene, &screen, "CloseAchievementsButton", {0.5f, 0.5f}, {0.0f, -272.0f}, "CLOSE");
    close.rect.size = {220.0f, 56.0f};
    close.back = true;
    tall.addPlace(frame, moved(frame, {0.0f, -10.0f}, {tallListWidth + 40.0f, 1040.0f}));
    tall.addPlace(title, moved(title, {0.0f, 470.0f}));
    // The height comes to 4 * 120 + 360 = 840, which is seven rows at the tall spacing.
    tall.addPlace(list, moved(list, {0.0f, 0.0f}, {tallListWidth, 4.0f * tallRowSpacing + 360.0f}));
    tall.addPlace(close, moved(close, {0.0f, -480.0f}));
    // The offer is drawn over the list, so it goes after it.
    GameObject& twoX = buildDoubleRewardPanel(scene, screen);
    // The offer panel has to exist first, because the template keeps a reference to it for its
    // claims.
    GameObject& rowTemplate = buildRowTemplate(scene, list, twoX, tall);
    list.excluded = rowTemplate;

    AchievementManager& manager = screen.addComponent<AchievementManager>();
    manager.AchievementTemplate = rowTemplate;
    screen.setActive(false);
    // The results of the child lookups are used directly, so the names Claim and
    // DoubleRewardButton must stay as the two builders give them.
    return {&open,
            &close,
            &screen,
            &list,
            &manager,
            rowTemplate.getComponent<AchievementsUI>(),
            rowTemplate.findChild("Claim")->getComponent<Button>(),
            twoX.getComponent<DoubleReward>(),
            twoX.findChild("DoubleRewardButton")->getComponent<Button>(),
            &tall};
}

// The screen from scenes/achievements.json (its row template placed from prefabs/achievement_row.json).
std::optional<AchievementsParts> loadAchievementsScreen(Scene& scene) {
    // These paths repeat the object names used by the code-built screen. Renaming an object in the
    // scene file means changing its path here, or the lookup no longer finds it.
    const std::string canvas = "AchievementsCanvas", open = canvas + "/AchievementsButton",
                      screen = canvas + "/AchievementsScreen", close = screen + "/CloseAchievementsButton",
                      list = screen + "/AchievementList", row = list + "/AchievementRow",
                      claim = row + "/Claim", offer = screen + "/DoubleRewardPanel",
                      watch = offer + "/DoubleRewardButton";
    // Lists each path with the component needed there. Every component fetched below has its entry
    // here, so the two must be kept in step.
    const std::optional<LoadedScene> file =
        loadSceneFile(scene, sceneFilePath("achievements"), "the achievements screen is built in",
                      {{open, "Button"},
                       {close, "Button"},
                       {screen, "AchievementManager"},
                       {list, "ScrollList"},
                       {row, "AchievementsUI"},
                       {claim, "Button"},
                       {offer, "DoubleReward"},
                       {watch, "Button"},
                       {canvas, "PortraitLayout"}});
    // An empty result makes the caller build the screen in code.
    if (!file) return std::nullopt;
    return AchievementsParts{&file->get<Button>(open),
                             &file->get<Button>(close),
                             &file->object(screen),
                             &file->get<ScrollList>(list),
                             &file->get<AchievementManager>(screen),
                             &file->get<AchievementsUI>(row),
                             &file->get<Button>(claim),
                             &file->get<DoubleReward>(offer),
                             &file->get<Button>(watch),
                             &file->get<PortraitLayout>(canvas)};
}

}  // namespace

void addAchievementsScreen(Scene& scene, Cash& cash) {
    makeIcon("icon/duration", {0.95f, 0.55f, 0.2f}, false);
    makeIcon("icon/dash", {0.3f, 0.6f, 1.0f}, false);
    makeIcon("icon/distance", {0.4f, 0.85f, 0.35f}, false);

    std::optional<AchievementsParts> loaded = loadAchievementsScreen(scene);
    // Copies only the pointers, so it does not matter that the optional and this struct end with
    // the function while the screen lives on.
    const AchievementsParts p = loaded ? *loaded : buildAchievementsScreenInCode(scene);
    // The rows pay into the menu's wallet; the offer plays the menu's advertisement.
    p.row->cash = cash;
    // Set on the template, like the wallet, because the rows are cloned from it.
    p.claim->onClick.add(*p.row, &AchievementsUI::Claim);
    p.offer->adsManager = scene.findComponent<AdsManager>();
    p.watch->onClick.add(*p.offer, &DoubleReward::ShowDoubleRewardAd);
    // A tall screen's rows are taller, so their places fit the task over the bar.
    p.tall->reshape = [list = Ref<ScrollList>(p.list)](bool portrait) {
        // Uses the same two spacings as the code-built rows, whose heights of 80 and 112 therefore
        // leave a gap of 8 in either layout. The reference is tested because this runs later,
        // whenever the layout calls it.
        if (list) list->rowSpacing = portrait ? tallRowSpacing : wideRowSpacing;
    };
    // The achievements are handed over before the open control is connected, as opening asks the
    // manager for its data.
    p.manager->achievementHolder = loadAchievements();

    GameObject& screen = *p.screen;
    AchievementManager& manager = *p.manager;
    ScrollList& list = *p.list;
    // The lambda captures references to the scene's own objects, not to the local struct, so they
    // outlast this function. Each opening asks for the data again and puts the list back at its
    // start, wherever it was left.
    p.open->onClick.add(manager, std::function<void()>([&screen, &manager, &list] {
                            screen.setActive(true);
                            manager.GetAchievementData();
                            list.setScroll(0.0f);
                        }));
    // Closing only hides the screen; its contents are refreshed at the next opening.
    p.close->onClick.add(manager, std::function<void()>([&screen] { screen.setActive(false); }));
}

void addAchievementsState(Scene& scene, nlohmann::json& dump) {
    AchievementManager* manager = scene.findComponent<AchievementManager>(true);
    // A scene without this screen gets neither of the two keys.
    if (!manager) return;
    // Indexed by the numeric value of shownStatus, so the names must follow the enumeration's
    // order: 0 is written as Progress and 2 as Done. A new status needs a name here.
    static const char* names[] = {"Progress", "Claim", "Done"};
    nlohmann::json rows = nlohmann::json::array();
    for (const Ref<GameObject>& r : manager->tempDataToBeDeleted) {
        const AchievementsUI* ui = r ? r->getComponent<AchievementsUI>() : nullptr;
        // Empty references and objects without the row component are skipped, so the array can be
        // shorter than the manager's list.
        if (!ui) continue;
        rows.push_back({{"task", ui->task()},
                        {"progress", ui->_progress ? ui->_progress->text : ""},
                        {"status", names[static_cast<int>(ui->shownStatus)]},
                        {"buttonText", ui->claimButtonText ? ui->claimButtonText->text : ""}});
    }
    dump["achievements"] = std::move(rows);
    // The state is that of the whole hierarchy, so an active panel inside a closed screen counts
    // as not shown. Missing labels are written as empty text and a missing ring as 0.
    if (const DoubleReward* offer = scene.findComponent<DoubleReward>(true))
        dump["doubleReward"] = {
            {"shown", offer->gameObject().activeInHierarchy()},
            {"oldReward", offer->oldReward()},
            {"newReward", offer->_newReward ? offer->_newReward->text : ""},
            {"fill", offer->reviveCounterImage ? offer->reviveCounterImage->fillAmount() : 0.0f}};
}

}  // namespace kv
