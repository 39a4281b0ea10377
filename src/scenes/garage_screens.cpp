#include "scenes/garage_screens.h"

#include "garage/cash.h"
#include "garage/garage_presentation.h"
#include "garage/vehicle_shop.h"
#include "garage/vehicle_spawner.h"
#include "garage/vehicle_upgrade_ui.h"
#include "garage/vehicle_upgrades.h"
#include "menus/disable_canvas.h"
#include "menus/portrait_layout.h"
#include "menus/tutorial.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/meshes.h"
#include "platform/render/render.h"
#include "scenes/look.h"
#include "scenes/menu_settings.h"
#include "scenes/scenes.h"
#include "scenes/screen_files.h"
#include "scenes/ui_builders.h"
#include "scenes/vehicle_models.h"

namespace kv {
namespace {

constexpr glm::vec4 panelColor{0.04f, 0.06f, 0.14f, 0.82f};
constexpr glm::vec4 gearColor{0.95f, 0.75f, 0.3f, 1.0f};
constexpr glm::vec4 captionColor{0.75f, 0.82f, 0.95f, 1.0f};
constexpr glm::vec4 previewColor{0.45f, 1.0f, 0.5f, 1.0f};

// Derives the hover and press colours from one base. Hover multiplies every channel by 1.2 and
// caps it at 1, alpha included, so an alpha of 0.95 gives 1.14 and ends at 1. Press keeps 60
// percent of red, green and blue and leaves alpha alone.
void colour(Button& b, glm::vec4 normal) {
    b.normalColor = normal;
    b.hoveredColor = glm::min(normal * 1.2f, glm::vec4(1.0f));
    b.pressedColor = normal * glm::vec4(0.6f, 0.6f, 0.6f, 1.0f);
}

// The showroom: a turntable the player turns, under a pivot that follows the gyroscope, and the camera
// rig whose move covers each vehicle swap.
GameObject& buildShowroom(Scene& s) {
    s.system<PhysicsWorld>();  // the turntable's grip is a collider the finger's ray meets
    GameObject& rig = s.createObject("CameraRig");
    GameObject& cameraObject = s.createObject("Main Camera", &rig);
    cameraObject.setLocalPosition({0.0f, 2.5f, -7.2f});
    cameraObject.setLocalEulerAngles({13.0f, 0.0f, 0.0f});
    Camera& lens = cameraObject.addComponent<Camera>();
    lens.fieldOfView = 42.0f;
    lens.fitAspect = 1.4f;  // a tall phone still sees the whole vehicle from side to side
    GameObject& backOff = s.createObject("CameraMoveTo");
    backOff.setLocalPosition({0.0f, 0.0f, -2.2f});
    CameraAnimator& mover = rig.addComponent<CameraAnimator>();
    mover.moveTo = backOff;
    mover.moveSpeed = 5.0f;
    // The "shift" cue: a state that ends at once and hands over to the scripted move.
    Animator& anim = rig.addComponent<Animator>();
    anim.addState("Idle", 1.0f, true);
    Animator::State& shift = anim.addState("Shift", 0.0f);
    shift.next = "Idle";
    shift.onEnd.add(mover, &CameraAnimator::PlayMove);
    anim.addTransition(Animator::anyState, CameraAnimator::shiftTrigger, "Shift");
    mover.anim = anim;

    GameObject& pivot = s.createObject("Showroom");
    pivot.addComponent<GyroRotate>();
    GameObject& stage = s.createObject("Turntable", &pivot);
    stage.setLocalEulerAngles({0.0f, 210.0f, 0.0f});
    stage.layer = rotateLayer;
    BoxCollider& grip = stage.addComponent<BoxCollider>();
    grip.size = {5.6f, 3.0f, 5.6f};
    grip.center = {0.0f, 1.0f, 0.0f};
    TouchRotate& turn = stage.addComponent<TouchRotate>();
    turn.rotationSpeed = 14.0f;
    turn.minRotation = 120.0f;
    turn.maxRotation = 300.0f;
    // The showroom's floor, the turntable's deck and its glowing rim: flat discs. Every pixel shaded
    // counts, however deep it lies, so the floor and the rim leave out what always lies under the
    // deck: the floor within 2.4 of the middle (seen from the camera, the rim reaches over the thin
    // gap between them to beyond that) and the rim within the deck's side.
    auto disc = [&](const char* name, GameObject& parent, float diameter, float height, float y, float hole,
                    int holeSides, MaterialRef m) {
        GameObject& o = s.createObject(name, &parent);
        o.setLocalScale({diameter, height, diameter});
        o.setLocalPosition({0.0f, y, 0.0f});
        Renderer& r = o.addComponent<Renderer>();
        r.mesh = hole > 0.0f ? meshes::ring(48, hole, holeSides) : meshes::cylinder(48);
        r.sharedMaterials = {std::move(m)};
    };
    constexpr float deckDiameter = 5.6f, rimDiameter = 5.9f, floorDiameter = 160.0f;
    disc("ShowroomFloor", pivot, floorDiameter, 0.2f, -0.45f, 4.8f / floorDiameter, 8,
         look::curved(look::Scenery, "ShowroomFloor", {0.2f, 0.22f, 0.32f, 1.0f}));
    disc("Floor", stage, deckDiameter, 0.3f, -0.15f, 0.0f, 0,
         look::curved(look::Scenery, "Turntable", {0.42f, 0.44f, 0.52f, 1.0f}));
    disc("Rim", stage, rimDiameter, 0.12f, -0.2f, 5.4f / rimDiameter, 0,
         look::curved(look::Glow, "TurntableRim", {0.25f, 0.8f, 1.0f, 1.0f}));
    GameObject& point = s.createObject("VehiclePoint", &stage);
    point.setLocalPosition({0.0f, 0.6f, 0.0f});
    return point;
}

// Carries one stat's widgets from a row builder to wirePanel; the pointers own nothing. A row of
// the stats panel leaves preview, previewValue and cost null, and that is how wirePanel tells the
// two kinds of row apart.
struct StatRow {
    Slider* bar = nullptr;
    Slider* preview = nullptr;
    TextLabel* value = nullptr;
    TextLabel* previewValue = nullptr;
    TextLabel* cost = nullptr;
};

// Anchor and pivot are both the top left corner, so offsets count to the right from the parent's
// left edge and, being negative in y, down from its top.
Slider& addBar(Scene& s, GameObject* parent, std::string name, glm::vec2 offset, glm::vec2 size) {
    Slider& bar = s.createObject(std::move(name), parent).addComponent<Slider>();
    bar.rect.anchor = bar.rect.pivot = {0.0f, 1.0f};
    bar.rect.offset = offset;
    bar.rect.size = size;
    return bar;
}

// One row of the stats panel: caption, bar, value.
StatRow addStatsRow(Scene& s, GameObject& panel, const char* caption, float y) {
    StatRow row;
    TextLabel& c =
        addLabel(s, &panel, std::string(caption) + "Caption", {0.0f, 1.0f}, {20.0f, y + 6.0f}, caption);
    c.fontSize = 17.0f;
    c.color = captionColor;
    row.bar = &addBar(s, &panel, std::string(caption) + "Bar", {150.0f, y - 8.0f}, {170.0f, 14.0f});
    row.value = &addLabel(s, &panel, std::string(caption) + "Value", {0.0f, 1.0f}, {334.0f, y + 6.0f}, "0.0");
    row.value->fontSize = 18.0f;
    row.value->bold = true;
    row.value->rect.size = {80.0f, 28.0f};
    return row;
}

// One row of the upgrade panel: caption, preview bar under the current bar, the two values, and the
// button that buys the next level with its gear cost.
StatRow addUpgradeRow(Scene& s, GameObject& window, const char* caption, const char* type, float y) {
    StatRow row;
    TextLabel& c =
        addLabel(s, &window, std::string(caption) + "Caption", {0.0f, 1.0f}, {36.0f, y + 8.0f}, caption);
    c.fontSize = 21.0f;
    c.bold = true;
    c.color = captionColor;
    c.rect.size = {190.0f, 32.0f};
    row.preview =
        &addBar(s, &window, std::string(caption) + "PreviewBar", {230.0f, y - 8.0f}, {260.0f, 18.0f});
    row.preview->fillColor = {0.45f, 1.0f, 0.5f, 0.55f};
    row.bar = &addBar(s, &window, std::string(caption) + "Bar", {230.0f, y - 8.0f}, {260.0f, 18.0f});
    row.bar->trackColor = {0.0f, 0.0f, 0.0f, 0.0f};  // the preview's track shows through
    row.value =
        &addLabel(s, &window, std::string(caption) + "Value", {0.0f, 1.0f}, {505.0f, y + 8.0f}, "0.0");
    row.value->fontSize = 21.0f;
    row.value->bold = true;
    row.value->rect.size = {70.0f, 32.0f};
    addLabel(s, &window, std::string(caption) + "Arrow", {0.0f, 1.0f}, {577.0f, y + 8.0f}, ">").fontSize =
        20.0f;
    row.previewValue =
        &addLabel(s, &window, std::string(caption) + "PreviewValue", {0.0f, 1.0f}, {599.0f, y + 8.0f}, "0.0");
    row.previewValue->fontSize = 21.0f;
    row.previewValue->bold = true;
    row.previewValue->color = previewColor;
    row.previewValue->rect.size = {70.0f, 32.0f};

    Button& buy =
        addButton(s, &window, std::string("Upgrade_") + type, {1.0f, 1.0f}, {-30.0f, y + 26.0f}, "");
    buy.rect.size = {150.0f, 52.0f};
    colour(buy, {0.12f, 0.62f, 0.3f, 0.95f});
    addImage(s, &buy.gameObject(), "gearIcon", {0.5f, 0.5f}, {-34.0f, 0.0f}, {30.0f, 30.0f}, "gear",
             gearColor);
    row.cost = &addLabel(s, &buy.gameObject(), std::string("_") + type + "UpgradeCost", {0.5f, 0.5f},
                         {22.0f, 0.0f}, "x3");
    row.cost->fontSize = 24.0f;
    row.cost->bold = true;
    row.cost->rect.size = {80.0f, 40.0f};
    row.cost->rect.pivot = {0.5f, 0.5f};
    return row;
}

// The panel's links to its rows' bars and values.
void linkPanel(VehicleUpgradeUI& ui, const StatRow rows[4]) {
    ui.speedSlider = rows[0].bar;
    ui.shiftSlider = rows[1].bar;
    ui.dashSlider = rows[2].bar;
    ui.hoverSlider = rows[3].bar;
    ui.speedText = rows[0].value;
    ui.shiftText = rows[1].value;
    ui.dashText = rows[2].value;
    ui.hoverText = rows[3].value;
    if (rows[0].preview) {
        ui.speedSliderUpgrade = rows[0].preview;
        ui.shiftSliderUpgrade = rows[1].preview;
        ui.dashSliderUpgrade = rows[2].preview;
        ui.hoverSliderUpgrade = rows[3].preview;
        ui.speedTextUpgrade = rows[0].previewValue;
        ui.shiftTextUpgrade = rows[1].previewValue;
        ui.dashTextUpgrade = rows[2].previewValue;
        ui.hoverTextUpgrade = rows[3].previewValue;
        ui._speedUpgradeCost = rows[0].cost;
        ui._shiftUpgradeCost = rows[1].cost;
        ui._dashUpgradeCost = rows[2].cost;
        ui._hoverUpgradeCost = rows[3].cost;
    }
}

// Index i in both arrays means the same stat, and wirePanel relies on that index too: 2 is DASH
// with the key dashAmount, and its row ends up in the dash fields. A change of order has to be
// made in all three places.
constexpr const char* statCaptions[] = {"SPEED", "SHIFT", "DASH", "HOVER"};
constexpr const char* statTypes[] = {"maxSpeed", "laneShiftSpeed", "dashAmount", "hoverStrength"};

// The garage's screens as the game built them before they were data: what is used when the scene file
// is missing or has a problem. Only the controls and their links to each other; the links to the
// garage's logic are made by buildGarage, for the file's screens and these alike.
void buildGarageScreensInCode(Scene& s) {
    // --- browsing: the name, the price with its lock, the two arrows
    GameObject& canvas = s.createObject("GarageCanvas");
    PortraitLayout& tall = canvas.addComponent<PortraitLayout>();
    tall.group = canvas.addComponent<CanvasGroup>();
    tall.portraitScale = 0.9f;
    VehicleSpawnedUI& ui = canvas.addComponent<VehicleSpawnedUI>();
    TextLabel& name = addLabel(s, &canvas, "_vehicleName", {0.5f, 1.0f}, {0.0f, -26.0f});
    name.fontSize = 50.0f;
    name.bold = true;
    name.rect.size = {700.0f, 64.0f};
    // Names come from the data assets: a long one shrinks to its room, between the wallet and the
    // corner controls, narrower on a tall screen.
    name.shrinkToFit = true;
    UiRect nameTall = name.rect;
    nameTall.size.x = 440.0f;
    tall.addPlace(name, nameTall);
    ui._vehicleName = name;
    Image& lock = addImage(s, &canvas, "lockImage", {0.5f, 1.0f}, {-64.0f, -100.0f}, {30.0f, 38.0f}, "lock",
                           {0.95f, 0.85f, 0.5f, 1.0f});
    ui.lockImage = lock.gameObject();
    addImage(s, &lock.gameObject(), "priceGem", {1.0f, 0.5f}, {30.0f, 0.0f}, {24.0f, 30.0f}, "gem", gemColor);
    TextLabel& price = addLabel(s, &lock.gameObject(), "_price", {1.0f, 0.5f}, {44.0f, 0.0f});
    price.rect.pivot = {0.0f, 0.5f};
    price.rect.size = {200.0f, 40.0f};
    price.fontSize = 32.0f;
    price.bold = true;
    ui._price = price;

    Button& left = addButton(s, &canvas, "leftButton", {0.0f, 0.5f}, {36.0f, 20.0f}, "<");
    Button& right = addButton(s, &canvas, "rightButton", {1.0f, 0.5f}, {-36.0f, 20.0f}, ">");
    for (Button* b : {&left, &right}) {
        b->rect.size = {84.0f, 120.0f};
        b->labelSize = 54.0f;
        colour(*b, {0.1f, 0.2f, 0.45f, 0.85f});
    }
    ui.leftButton = left;
    ui.rightButton = right;

    // --- what the vehicle on show offers: race it, buy it, or (one vehicle) earn it with advertisements
    Button& startButton = addButton(s, &canvas, "StartButton", {0.5f, 0.0f}, {0.0f, 40.0f}, "RACE");
    Button& buyButton = addButton(s, &canvas, "BuyButton", {0.5f, 0.0f}, {0.0f, 40.0f}, "BUY");
    Button& adButton = addButton(s, &canvas, "AdButton", {0.5f, 0.0f}, {0.0f, 40.0f}, "WATCH 3 ADS");
    for (Button* b : {&startButton, &buyButton, &adButton}) {
        b->rect.size = {300.0f, 84.0f};
        b->labelSize = 34.0f;
    }
    colour(startButton, {0.1f, 0.68f, 0.34f, 0.95f});
    colour(buyButton, {0.92f, 0.55f, 0.1f, 0.95f});
    // Shown as unavailable until the game has an advertising service to show the advertisements.
    adButton.interactable = false;
    adButton.labelSize = 28.0f;
    // Just over the button, a line high: the turning hint stands not far above it.
    TextLabel& adNote = addLabel(s, &adButton.gameObject(), "adNote", {0.5f, 1.0f}, {0.0f, 6.0f},
                                 "advertisements unavailable");
    adNote.rect.pivot = {0.5f, 0.0f};
    adNote.rect.size = {300.0f, 22.0f};
    adNote.fontSize = 16.0f;
    adNote.color = captionColor;

    // --- the stats panel of the vehicle on show, with the way into the upgrade panel
    Image& bar =
        addImage(s, &canvas, "Bar", {0.0f, 0.0f}, {24.0f, 24.0f}, {420.0f, 176.0f}, "panel", panelColor);
    GameObject& barObject = bar.gameObject();
    CanvasGroup& barFade = barObject.addComponent<CanvasGroup>();
    StatRow statRows[4];
    for (int i = 0; i < 4; ++i) statRows[i] = addStatsRow(s, barObject, statCaptions[i], -26.0f - 38.0f * i);
    VehicleUpgradeUI& statsPanel = barObject.addComponent<VehicleUpgradeUI>();
    linkPanel(statsPanel, statRows);
    statsPanel.canvasGroup = barFade;
    statsPanel.ObjectsToFade = {barObject};
    Button& open = addButton(s, &barObject, "UpgradePanelButton", {0.0f, 1.0f}, {0.0f, 12.0f}, "UPGRADE");
    open.rect.pivot = {0.0f, 0.0f};
    open.rect.size = {420.0f, 58.0f};
    colour(open, {0.12f, 0.62f, 0.3f, 0.95f});
    addImage(s, &open.gameObject(), "gearIcon", {0.0f, 0.5f}, {22.0f, 0.0f}, {30.0f, 30.0f}, "gear",
             gearColor);
    // The hint stands above the start control and the line the advertisement offer puts over it, over
    // the turntable it speaks of (the bottom right corner is the advertising banner's), on a dark chip
    // of its own: on a tall screen the turntable's lit rim runs under it.
    Image& hintChip = addImage(s, &canvas, "turnHintChip", {0.5f, 0.0f}, {0.0f, 160.0f}, {238.0f, 26.0f},
                               "panel", {panelColor.r, panelColor.g, panelColor.b, 0.72f});
    TextLabel& hint = addLabel(s, &hintChip.gameObject(), "turnHint", {0.5f, 0.5f}, {0.0f, 0.0f},
                               "drag the vehicle to turn it");
    hint.fontSize = 17.0f;
    hint.color = captionColor;
    // Inside its chip, also where pixel sizes round up on a small window.
    hint.rect.size = {226.0f, 28.0f};
    hint.shrinkToFit = true;
    // On a tall screen the stats go above the start control, and the whole column stands clear of the
    // banner, which there spans most of the screen's width.
    for (Button* b : {&startButton, &buyButton, &adButton}) {
        UiRect raised = b->rect;
        raised.offset.y = 70.0f;
        tall.addPlace(*b, raised);
    }
    UiRect barTall = bar.rect;
    barTall.anchor = barTall.pivot = {0.5f, 0.0f};
    barTall.offset = {0.0f, 180.0f};
    tall.addPlace(bar, barTall);
    UiRect hintTall = hintChip.rect;
    hintTall.offset = {0.0f, 440.0f};
    tall.addPlace(hintChip, hintTall);
    addMenuCornerControlsInCode(s, canvas);

    // --- the upgrade panel: over everything but the wallet's counters
    GameObject& panel = s.createObject("UpgradePanel");
    PortraitLayout& panelTall = panel.addComponent<PortraitLayout>();
    panelTall.group = panel.addComponent<CanvasGroup>();
    panelTall.group->modal = true;  // the keyboard and gamepad stay in the panel while it is open
    panelTall.portraitScale = 0.79f;
    GameObject& windowObject = addOverlayWindow(s, panel, "UpgradeWindow", {900.0f, 470.0f}, {0.0f, -10.0f});
    TextLabel& title = addLabel(s, &windowObject, "upgradeTitle", {0.5f, 1.0f}, {0.0f, -22.0f}, "UPGRADES");
    title.fontSize = 38.0f;
    title.bold = true;
    title.rect.size = {400.0f, 48.0f};
    StatRow upgradeRows[4];
    for (int i = 0; i < 4; ++i)
        upgradeRows[i] = addUpgradeRow(s, windowObject, statCaptions[i], statTypes[i], -110.0f - 80.0f * i);
    TextLabel& note = addLabel(s, &windowObject, "upgradeNote", {0.5f, 0.0f}, {0.0f, 22.0f},
                               "each level costs 3 gears more than the last");
    note.fontSize = 17.0f;
    note.color = captionColor;
    note.rect.size = {600.0f, 28.0f};
    VehicleUpgradeUI& upgradePanel = panel.addComponent<VehicleUpgradeUI>();
    linkPanel(upgradePanel, upgradeRows);
    Button& close =
        addButton(s, &windowObject, "CloseUpgradePanelButton", {1.0f, 1.0f}, {-16.0f, -16.0f}, "X");
    close.rect.size = {56.0f, 56.0f};
    close.back = true;
    colour(close, {0.7f, 0.18f, 0.2f, 0.95f});
    panel.addComponent<DisableCanvas>();
    panel.setActive(false);
}

// What the garage's code finds in its file.
std::vector<ScreenPart> garageParts() {
    std::vector<ScreenPart> parts = {{"GarageCanvas", "VehicleSpawnedUI"},
                                     {"GarageCanvas/leftButton", "Button"},
                                     {"GarageCanvas/rightButton", "Button"},
                                     {"GarageCanvas/StartButton", "Button"},
                                     {"GarageCanvas/BuyButton", "Button"},
                                     {"GarageCanvas/AdButton", "Button"},
                                     {"GarageCanvas/Bar", "VehicleUpgradeUI"},
                                     {"GarageCanvas/Bar/UpgradePanelButton", "Button"},
                                     {"UpgradePanel", "VehicleUpgradeUI"},
                                     {"UpgradePanel", "DisableCanvas"},
                                     {"UpgradePanel/UpgradeWindow/CloseUpgradePanelButton", "Button"}};
    for (const char* type : statTypes)
        parts.push_back({"UpgradePanel/UpgradeWindow/Upgrade_" + std::string(type), "Button"});
    for (ScreenPart& part : menuCornerParts("GarageCanvas")) parts.push_back(std::move(part));
    return parts;
}

}  // namespace

Garage buildGarage(Scene& s, Cash& cash) {
    const VehicleData& assets = gameVehicleData();
    GameObject& point = buildShowroom(s);
    const std::vector<GameObject*> templates = buildVehicleTemplates(s);

    // Start-up order matters: the spawner settles the vehicle on show before the shop and the upgrade
    // model read it.
    GameObject& logic = s.createObject("Garage");
    VehicleSpawner& spawner = logic.addComponent<VehicleSpawner>();
    VehicleShop& shop = logic.addComponent<VehicleShop>();
    VehicleUpgrades& upgrades = logic.addComponent<VehicleUpgrades>();
    for (GameObject* t : templates) spawner.vehicles.push_back(t);
    spawner.instantiatePoint = point;
    spawner.vehicleShop = shop;
    spawner.vehicleUpgrades = upgrades;
    shop.vehicleBaseStats = &assets.baseStats;
    shop.vehicleSpawner = spawner;
    shop.gem = cash;
    upgrades.vehicleSpawner = spawner;
    upgrades.vehicleBaseStats = &assets.baseStats;
    upgrades.upgradeRates = &assets.upgradeRates;
    upgrades.cash = cash;

    const LoadedScene screens = loadScreens(s, "garage", "the garage's screens are built in", garageParts(),
                                            buildGarageScreensInCode);
    GameObject& canvas = screens.object("GarageCanvas");
    VehicleSpawnedUI& ui = screens.get<VehicleSpawnedUI>("GarageCanvas");
    spawner.vehicleSpawnedUI = ui;
    shop.vehicleSpawnedUI = ui;
    screens.get<Button>("GarageCanvas/leftButton").onClick.add(spawner, &VehicleSpawner::PreviousVehicle);
    screens.get<Button>("GarageCanvas/rightButton").onClick.add(spawner, &VehicleSpawner::NextVehicle);
    screens.get<Button>("GarageCanvas/BuyButton").onClick.add(shop, &VehicleShop::Buy);
    shop.StartButton = screens.object("GarageCanvas/StartButton");
    shop.BuyButton = screens.object("GarageCanvas/BuyButton");
    shop.AdButton = screens.object("GarageCanvas/AdButton");
    shop.Bar = screens.object("GarageCanvas/Bar");
    VehicleUpgradeUI& statsPanel = screens.get<VehicleUpgradeUI>("GarageCanvas/Bar");
    VehicleUpgradeUI& upgradePanel = screens.get<VehicleUpgradeUI>("UpgradePanel");
    for (VehicleUpgradeUI* panel : {&statsPanel, &upgradePanel}) {
        panel->baseStats = &assets.baseStats;
        panel->upgradeRates = &assets.upgradeRates;
    }
    for (const char* type : statTypes) {
        const std::string upgradeType = type;
        screens.get<Button>("UpgradePanel/UpgradeWindow/Upgrade_" + upgradeType)
            .onClick.add(upgrades, std::function<void()>(
                                       [&upgrades, upgradeType] { upgrades.BuyUpgrades(upgradeType); }));
    }
    Button& close = screens.get<Button>("UpgradePanel/UpgradeWindow/CloseUpgradePanelButton");
    close.onClick.add(screens.get<DisableCanvas>("UpgradePanel"), &DisableCanvas::DisableObject);
    close.onClick.add(upgrades, &VehicleUpgrades::FadeOutObjects);
    Button& open = screens.get<Button>("GarageCanvas/Bar/UpgradePanelButton");
    open.onClick.add(upgrades, &VehicleUpgrades::ShowUpgradePanel);
    open.onClick.add(upgrades, &VehicleUpgrades::FadeInObjects);
    upgrades.vehicleUpgradeUI = {statsPanel, upgradePanel};

    return {&shop, &canvas};
}

void addGarageState(Scene& scene, nlohmann::json& dump) {
    VehicleSpawner* spawner = scene.findComponent<VehicleSpawner>();
    if (!spawner) return;
    VehicleShop* shop = scene.findComponent<VehicleShop>();
    VehicleUpgrades* upgrades = scene.findComponent<VehicleUpgrades>();
    VehicleSpawnedUI* ui = spawner->vehicleSpawnedUI.get();
    nlohmann::json g;
    g["currentVehicle"] = spawner->currentVehicle;
    g["selectedVehicle"] = spawner->selectedVehicle();
    g["vehicleName"] = ui ? ui->vehicleName() : "";
    g["price"] = ui ? ui->price() : "";
    g["owned"] = VehicleShop::VehicleBought(spawner->vehicleName(spawner->currentVehicle));
    auto shown = [](const Ref<GameObject>& o) { return o && o->activeInHierarchy(); };
    auto interactable = [](const Ref<Button>& b) { return b && b->canClick(); };
    g["shown"] = {{"StartButton", shop && shown(shop->StartButton)},
                  {"BuyButton", shop && shown(shop->BuyButton)},
                  {"AdButton", shop && shown(shop->AdButton)},
                  {"Bar", shop && shown(shop->Bar)},
                  {"lockImage", ui && shown(ui->lockImage)},
                  {"leftEnabled", ui && interactable(ui->leftButton)},
                  {"rightEnabled", ui && interactable(ui->rightButton)}};
    nlohmann::json tint = nullptr;
    if (GameObject* t = spawner->vehicleTemplate(spawner->currentVehicle))
        if (GameObject* first = t->child(0))
            if (Renderer* r = first->getComponent<Renderer>(); r && !r->sharedMaterials.empty()) {
                const Color c = r->sharedMaterials.front()->getColor(Material::mainColor);
                tint = {c.r, c.g, c.b, c.a};
            }
    g["tint"] = tint;
    if (upgrades) {
        g["stats"] = {upgrades->maxSpeed(), upgrades->laneShiftSpeed(), upgrades->dashAmount(),
                      upgrades->hoverStrength()};
        g["levels"] = {upgrades->maxSpeedLevel(), upgrades->laneShiftSpeedLevel(),
                       upgrades->dashAmountLevel(), upgrades->hoverStrengthLevel()};
        VehicleUpgradeUI* panel =
            upgrades->vehicleUpgradeUI.size() > 1 ? upgrades->vehicleUpgradeUI[1].get() : nullptr;
        auto text = [](const Ref<TextLabel>& l) { return l ? l->text : std::string(); };
        g["costs"] = panel ? nlohmann::json{text(panel->_speedUpgradeCost), text(panel->_shiftUpgradeCost),
                                            text(panel->_dashUpgradeCost), text(panel->_hoverUpgradeCost)}
                           : nlohmann::json::array();
        g["upgradePanelOpen"] = panel && panel->gameObject().activeInHierarchy();
        // What the stats panel under the vehicle reads, beside the stats it should read.
        VehicleUpgradeUI* bars =
            upgrades->vehicleUpgradeUI.empty() ? nullptr : upgrades->vehicleUpgradeUI[0].get();
        g["statsShown"] = bars ? nlohmann::json{text(bars->speedText), text(bars->shiftText),
                                                text(bars->dashText), text(bars->hoverText)}
                               : nlohmann::json::array();
    }
    int copies = 0;
    for (const auto& o : scene.objects()) {
        if (o->destroying() || !o->activeInHierarchy()) continue;
        for (const Ref<GameObject>& t : spawner->vehicles)
            if (t && t.get() != o.get() && t->name == o->name) ++copies;
    }
    g["vehicleCopies"] = copies;
    dump["garage"] = std::move(g);
}

}  // namespace kv
