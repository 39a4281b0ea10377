#include "scenes/wheel_screen.h"

#include "menus/portrait_layout.h"
#include "platform/core/scene_file.h"
#include "platform/notify/notify.h"
#include "rewards/daily_spin.h"
#include "rewards/wheel_data.h"
#include "rewards/wheel_manager.h"
#include "rewards/wheel_screen.h"
#include "scenes/ui_builders.h"

namespace kv {
namespace {

// The rim's diameter, from which the inner sizes follow: the disc is 424 across, which leaves 8 of
// rim visible all round, and the sectors are 412.
constexpr float wheelSize = 440.0f;
constexpr float prizeHeight = 132.0f;  // the prize picture's resting height on its section

// Creates a child object holding one image and returns the image, so callers can go on to set the
// anchor, offset or fill. Only size, colour and picture are set here.
Image& addImage(Scene& s, GameObject* parent, std::string name, std::string picture, glm::vec2 size,
                glm::vec4 color) {
    Image& image = s.createObject(std::move(name), parent).addComponent<Image>();
    image.picture = std::move(picture);
    image.rect.size = size;
    image.color = color;
    return image;
}

// An invisible rectangle for children to anchor in.
Image& frame(GameObject& o) {
    Image& image = o.addComponent<Image>();
    image.color = glm::vec4(0.0f);
    return image;
}

// How the built-in screen draws a section's prize: its picture (none for a miss), and the amount under
// it. (The file's screen has these as its prize looks.)
struct PrizeLook {
    const char* picture;
    glm::vec2 size;
    glm::vec4 color;
};

PrizeLook prizeLook(ITEM_TYPES type) {
    switch (type) {
        case ITEM_TYPES::Gem:
            return {"gem", {40.0f, 44.0f}, {0.75f, 1.0f, 0.95f, 1.0f}};
        case ITEM_TYPES::Gear:
            return {"gear", {40.0f, 44.0f}, {1.0f, 0.9f, 0.55f, 1.0f}};
        case ITEM_TYPES::Vehicle:
            return {"vehicle", {58.0f, 34.0f}, {0.95f, 0.35f, 0.2f, 1.0f}};
        default:
            return {"", {40.0f, 44.0f}, glm::vec4(0.0f)};
    }
}

std::string prizeText(const WheelSectionData& def, const WheelItem& item) {
    return def.type == ITEM_TYPES::Vehicle ? "RARE"
           : def.type == ITEM_TYPES::None  ? "MISS"
                                           : item.prefix + std::to_string(item.itemValue) + item.affix;
}

WheelItem wheelItem(const WheelSectionData& def, GameObject& section) {
    WheelItem item;
    item.itemObject = section;
    item.dropChance = def.dropChance;
    item.itemType = def.type;
    item.itemValue = def.value;
    item.prefix = def.prefix;
    item.affix = def.affix;
    return item;
}

// The share of the disc a section's picture fills, and where it turns to.
void placeSection(Image& look, int index, int count) {
    look.setFillAmount(1.0f / static_cast<float>(count) - 0.004f);  // a thin seam between sections
    look.gameObject().setLocalEulerAngles({0.0f, 0.0f, static_cast<float>(index * (360 / count))});
}

// A section's prize as the game built it before its objects were data.
void addPrize(Scene& s, GameObject& section, const WheelSectionData& def, const WheelItem& item) {
    const PrizeLook look = prizeLook(def.type);
    GameObject& prize = s.createObject("Prize", &section);
    prize.setLocalPosition({0.0f, prizeHeight, 0.0f});
    const glm::vec4 ink{1.0f, 1.0f, 1.0f, 1.0f};
    if (*look.picture) {
        Image& icon = prize.addComponent<Image>();
        icon.picture = look.picture;
        icon.rect.size = look.size;
        icon.color = look.color;
    } else {
        frame(prize).rect.size = look.size;
    }
    TextLabel& amount = addLabel(s, &prize, "amount", {0.5f, 0.0f}, {0.0f, -30.0f}, prizeText(def, item));
    amount.fontSize = 22.0f;
    amount.bold = true;
    amount.color = ink;
    amount.rect.pivot = {0.5f, 0.5f};
    amount.rect.size = {90.0f, 28.0f};
}

// What the code of the wheel acts on, however the screen was made.
struct WheelParts {
    Button* open = nullptr;
    Button* close = nullptr;
    Button* spin = nullptr;
    Button* collect = nullptr;
    WheelManager* wheel = nullptr;
    WheelScreen* controls = nullptr;
    DailySpinActivator* timer = nullptr;
};

// The spin's times, curves and directions come from the wheel's data, whichever way the screen is made.
void setSpinData(WheelManager& wheel, const WheelData& data) {
    wheel.spinDirection = data.spinDirection;
    wheel.minSpinTime = data.minSpinTime;
    wheel.maxSpinTime = data.maxSpinTime;
    wheel.spinCurves = data.spinCurves;
    wheel.rewardCurve = data.rewardCurve;
    wheel.rewardScaleCurve = data.rewardScaleCurve;
    wheel.rewardScale = data.rewardScale;
}

// The screen as the game built it before its objects were data: what is used when the scene file is
// missing or has a problem.
WheelParts buildWheelScreenInCode(Scene& s, const WheelData& data) {
    // The menu's wheel button, with the countdown under it.
    // On a wide screen it stands in the bottom right corner, over the advertising banner's place; on a
    // tall one, above the garage's right arrow.
    GameObject& menuCanvas = s.createObject("WheelCanvas");
    Button& open = addButton(s, &menuCanvas, "WheelButton", {1.0f, 0.0f}, {-24.0f, 92.0f}, "LUCKY WHEEL");
    open.rect.size = {220.0f, 70.0f};
    UiRect openTall = open.rect;
    openTall.anchor = openTall.pivot = {1.0f, 0.5f};
    openTall.offset = {-24.0f, 150.0f};
    menuCanvas.addComponent<PortraitLayout>().addPlace(open, openTall);
    open.labelSize = 24.0f;
    open.normalColor = {0.86f, 0.42f, 0.09f, 0.94f};
    open.hoveredColor = {1.0f, 0.56f, 0.2f, 0.97f};
    open.pressedColor = {0.58f, 0.26f, 0.05f, 1.0f};
    TextLabel& buttonStopWatch = addLabel(s, &open.gameObject(), "stopWatch", {0.5f, 0.0f}, {0.0f, -8.0f});
    buttonStopWatch.rect.pivot = {0.5f, 1.0f};
    buttonStopWatch.rect.size = {220.0f, 30.0f};
    buttonStopWatch.fontSize = 22.0f;
    buttonStopWatch.bold = true;

    // The screen: closed until the button opens it.
    GameObject& screen = s.createObject("WheelScreen");
    screen.addComponent<CanvasGroup>().modal = true;  // the garage's controls under it take no presses
    // Darker than other overlays' veils: the wheel's colours need a quiet ground.
    addBlockingVeil(s, screen).getComponent<Button>()->disabledColor = {0.0f, 0.0f, 0.05f, 0.72f};
    TextLabel& title = addLabel(s, &screen, "wheelTitle", {0.5f, 1.0f}, {0.0f, -26.0f}, "LUCKY WHEEL");
    title.fontSize = 52.0f;
    title.bold = true;
    title.rect.size = {600.0f, 60.0f};

    GameObject& holder = s.createObject("WheelHolder", &screen);
    Image& holderRect = frame(holder);
    holderRect.rect.offset = {-150.0f, -20.0f};
    holderRect.rect.size = {wheelSize, wheelSize};

    // The wheel: its rim stays when the prize display hides the disc.
    GameObject& wheelObject = s.createObject("Wheel", &holder);
    Image& rim = wheelObject.addComponent<Image>();
    rim.picture = "disc";
    rim.rect.size = {wheelSize, wheelSize};
    rim.color = {0.1f, 0.08f, 0.16f, 1.0f};
    WheelManager& wheel = wheelObject.addComponent<WheelManager>();
    setSpinData(wheel, data);

    GameObject& disc = s.createObject("Disc", &wheelObject);
    Image& discLook = disc.addComponent<Image>();
    discLook.picture = "disc";
    discLook.rect.size = {wheelSize - 16.0f, wheelSize - 16.0f};
    discLook.color = {0.95f, 0.92f, 0.85f, 1.0f};
    const int count = static_cast<int>(data.sections.size());
    for (int i = 0; i < count; ++i) {
        const WheelSectionData& def = data.sections[static_cast<std::size_t>(i)];
        Image& look = addImage(s, &disc, "Section" + std::to_string(i), "sector",
                               {wheelSize - 28.0f, wheelSize - 28.0f}, def.color);
        placeSection(look, i, count);
        WheelItem item = wheelItem(def, look.gameObject());
        addPrize(s, look.gameObject(), def, item);
        wheel.wheelItems.push_back(std::move(item));
    }
    addImage(s, &disc, "Hub", "disc", {64.0f, 64.0f}, {1.0f, 0.97f, 0.9f, 1.0f});
    wheel.ResetRotation();

    Image& pointer = addImage(s, &holder, "Pointer", "pointer", {46.0f, 54.0f}, {1.0f, 0.85f, 0.2f, 1.0f});
    pointer.rect.anchor = {0.5f, 1.0f};
    pointer.rect.offset = {0.0f, -6.0f};

    // The effect cloned onto a won prize: kept under a hidden folder, itself active, so its clone shows.
    GameObject& templates = s.createObject("WheelTemplates", &screen);
    frame(templates);
    Image& burst =
        addImage(s, &templates, "RewardBurst", "burst", {260.0f, 260.0f}, {1.0f, 0.9f, 0.35f, 0.85f});
    burst.gameObject().setLocalPosition({0.0f, prizeHeight, 0.0f});
    templates.setActive(false);
    wheel.rewardEffectTemplate = burst.gameObject();

    // The column of controls beside the wheel.
    GameObject& column = s.createObject("WheelControls", &screen);
    // On the game's panel card: through the veil alone the menu's own labels showed behind the
    // countdown (the turn hint ran through "FREE SPIN!" on a tall screen).
    Image& columnRect = addCard(column);
    columnRect.rect.offset = {330.0f, -20.0f};
    columnRect.rect.size = {320.0f, 420.0f};
    TextLabel& prizeText = addLabel(s, &column, "prizeText", {0.5f, 1.0f}, {0.0f, -20.0f});
    prizeText.rect.size = {296.0f, 40.0f};  // inside the card; a long prize's text shrinks
    prizeText.shrinkToFit = true;
    prizeText.fontSize = 30.0f;
    prizeText.bold = true;
    prizeText.color = {1.0f, 0.88f, 0.35f, 1.0f};
    TextLabel& stopWatch = addLabel(s, &column, "stopWatch", {0.5f, 0.5f}, {0.0f, 90.0f});
    stopWatch.rect.size = {320.0f, 56.0f};
    stopWatch.fontSize = 44.0f;
    stopWatch.bold = true;
    Button& spin = addButton(s, &column, "SpinButton", {0.5f, 0.5f}, {0.0f, 0.0f}, "SPIN");
    spin.rect.size = {260.0f, 84.0f};
    spin.labelSize = 34.0f;
    Button& collect = addButton(s, &column, "CollectButton", {0.5f, 0.5f}, {0.0f, -100.0f}, "COLLECT");
    collect.rect.size = {260.0f, 84.0f};
    collect.labelSize = 34.0f;
    collect.normalColor = {0.16f, 0.66f, 0.3f, 0.95f};
    collect.hoveredColor = {0.26f, 0.8f, 0.4f, 0.97f};
    collect.pressedColor = {0.1f, 0.45f, 0.2f, 1.0f};
    Button& close = addButton(s, &screen, "CloseWheelButton", {1.0f, 1.0f}, {-24.0f, -24.0f}, "CLOSE");
    close.rect.size = {150.0f, 56.0f};
    // On a tall screen the controls go under the wheel, and the title under the close control.
    PortraitLayout& tall = screen.addComponent<PortraitLayout>();
    auto tallPlace = [&tall](UiElement& e, glm::vec2 offset) {
        UiRect r = e.rect;
        r.offset = offset;
        tall.addPlace(e, r);
    };
    tallPlace(title, {0.0f, -100.0f});
    tallPlace(holderRect, {0.0f, 170.0f});
    tallPlace(columnRect, {0.0f, -300.0f});

    WheelScreen& controls = screen.addComponent<WheelScreen>();
    controls.screen = screen;
    controls.wheel = wheel;
    controls.collectControl = collect.gameObject();
    controls.prizeText = prizeText;
    controls.closeControl = close;

    // The timer and the reminder live outside the screen: they count while it is closed.
    GameObject& pacing = s.createObject("DailySpin");
    DailySpinActivator& timer = pacing.addComponent<DailySpinActivator>();
    timer.objectToActivate = spin;
    timer.stopWatch = stopWatch;
    timer.buttonStopWatch = buttonStopWatch;
    pacing.addComponent<BasicNotification>();

    collect.gameObject().setActive(false);
    screen.setActive(false);
    return {&open, &close, &spin, &collect, &wheel, &controls, &timer};
}

// The objects of scenes/wheel.json the wheel's code acts on.
constexpr const char* openPath = "WheelCanvas/WheelButton";
constexpr const char* closePath = "WheelScreen/CloseWheelButton";
constexpr const char* spinPath = "WheelScreen/WheelControls/SpinButton";
constexpr const char* collectPath = "WheelScreen/WheelControls/CollectButton";
constexpr const char* wheelPath = "WheelScreen/WheelHolder/Wheel";
constexpr const char* discPath = "WheelScreen/WheelHolder/Wheel/Disc";
constexpr const char* screenPath = "WheelScreen";
constexpr const char* timerPath = "DailySpin";
constexpr const char* sectionPath = "WheelScreen/WheelTemplates/Section";
constexpr const char* prizePath = "WheelScreen/WheelTemplates/Section/Prize";
constexpr const char* amountPath = "WheelScreen/WheelTemplates/Section/Prize/amount";
constexpr const char* prizeLooksPath = "WheelScreen/WheelTemplates/PrizeLooks";

// The screen from scenes/wheel.json: its look and layout are the file's, its sections are cloned from
// the file's section template, one for each section of the wheel's data.
std::optional<WheelParts> loadWheelScreen(Scene& s, const WheelData& data) {
    const std::optional<LoadedScene> file =
        loadSceneFile(s, sceneFilePath("wheel"), "the lucky wheel's screen is built in",
                      {{openPath, "Button"},
                       {closePath, "Button"},
                       {spinPath, "Button"},
                       {collectPath, "Button"},
                       {wheelPath, "WheelManager"},
                       {discPath, ""},
                       {screenPath, "WheelScreen"},
                       {timerPath, "DailySpinActivator"},
                       {sectionPath, "Image"},
                       {prizePath, "Image"},
                       {amountPath, "TextLabel"},
                       {prizeLooksPath, ""}});
    if (!file) return std::nullopt;
    WheelParts p;
    p.open = &file->get<Button>(openPath);
    p.close = &file->get<Button>(closePath);
    p.spin = &file->get<Button>(spinPath);
    p.collect = &file->get<Button>(collectPath);
    p.wheel = &file->get<WheelManager>(wheelPath);
    p.controls = &file->get<WheelScreen>(screenPath);
    p.timer = &file->get<DailySpinActivator>(timerPath);
    setSpinData(*p.wheel, data);

    GameObject& disc = file->object(discPath);
    const GameObject& sectionTemplate = file->object(sectionPath);
    const GameObject& prizeLooks = file->object(prizeLooksPath);
    const int count = static_cast<int>(data.sections.size());
    for (int i = 0; i < count; ++i) {
        const WheelSectionData& def = data.sections[static_cast<std::size_t>(i)];
        GameObject& section = s.instantiate(sectionTemplate, &disc);
        section.name = "Section" + std::to_string(i);
        // A clone has the template's objects and components, which the file was checked to have.
        Image* look = section.getComponent<Image>();
        GameObject* prize = section.findChild("Prize");
        Image* icon = prize->getComponent<Image>();
        TextLabel* amount = prize->findChild("amount")->getComponent<TextLabel>();
        look->color = def.color;
        placeSection(*look, i, count);
        WheelItem item = wheelItem(def, section);
        // The prize's picture and text are its kind's, from the file's prize looks; a kind without
        // a text there shows its amount.
        const GameObject* kind = prizeLooks.findChild(itemTypeName(def.type));
        if (const Image* picture = kind ? kind->getComponent<Image>() : nullptr) {
            icon->picture = picture->picture;
            icon->rect.size = picture->rect.size;
            icon->color = picture->color;
        }
        const TextLabel* text = kind ? kind->getComponent<TextLabel>() : nullptr;
        amount->text = text ? text->text : item.prefix + std::to_string(item.itemValue) + item.affix;
        p.wheel->wheelItems.push_back(std::move(item));
    }
    // The hub is drawn over the sections: it goes back to the end of the disc's children (by way of the
    // wheel, as inactive as the disc, so nothing is enabled or disabled on the way).
    if (GameObject* hub = disc.findChild("Hub")) {
        hub->setParent(&p.wheel->gameObject(), false);
        hub->setParent(&disc, false);
    }
    p.wheel->ResetRotation();
    return p;
}

}  // namespace

void buildWheelScreen(Scene& s) {
    const WheelData data = loadWheelData();
    std::optional<WheelParts> loaded = loadWheelScreen(s, data);
    const WheelParts p = loaded ? *loaded : buildWheelScreenInCode(s, data);
    WheelManager& wheel = *p.wheel;
    WheelScreen& controls = *p.controls;
    DailySpinActivator& timer = *p.timer;
    p.open->onClick.add(controls, &WheelScreen::OpenWheel);
    p.close->onClick.add(controls, &WheelScreen::CloseWheel);
    p.spin->onClick.add(wheel, &WheelManager::SpinTheWheel);
    p.spin->onClick.add(timer, &DailySpinActivator::ResetStopWatch);
    wheel.onReward.add(wheel, &WheelManager::StartReward);
    p.collect->onClick.add(wheel, &WheelManager::ClaimReward);
    p.collect->onClick.add(wheel, &WheelManager::LimitWheel);
    p.collect->onClick.add(controls, &WheelScreen::ShowWheel);
}

void addWheelState(Scene& scene, nlohmann::json& dump) {
    WheelManager* wheel = scene.findComponent<WheelManager>();
    DailySpinActivator* timer = scene.findComponent<DailySpinActivator>();
    // A scene lacking either component leaves the dump untouched, so readers must expect both
    // "wheel" and "notifications" to be absent there.
    if (!wheel || !timer) return;
    nlohmann::json w;
    // Asks for the state in the hierarchy because closing happens on the screen above: the wheel's
    // own flag can be on while the screen is hidden.
    w["open"] = wheel->gameObject().activeInHierarchy();
    w["spinning"] = wheel->spinning();
    GameObject* disc = wheel->disc();
    w["discAngle"] = disc ? disc->localEulerAngles().z : 0.0f;
    // Null marks that there is no winning item, which keeps that case distinct from any real
    // value.
    w["winningItem"] = wheel->winningItem ? nlohmann::json(*wheel->winningItem) : nlohmann::json(nullptr);
    w["prizeShown"] = wheel->prizeShown();
    w["timesAllowed"] = wheel->timesAllowed();
    w["stopWatch"] = timer->stopWatch ? timer->stopWatch->text : "";
    // A missing button is reported as not interactable instead of being dereferenced.
    w["spinInteractable"] = timer->objectToActivate && timer->objectToActivate->interactable;
    dump["wheel"] = std::move(w);

    const std::optional<PendingReminder> pending = Notifier::pending();
    // The reminder comes from the notifier, not from the scene. The key is written even when
    // nothing is pending, with null as its value.
    dump["notifications"] = pending ? toJson(*pending) : nlohmann::json(nullptr);
}

}  // namespace kv
