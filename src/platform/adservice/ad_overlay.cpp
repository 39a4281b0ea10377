/*
 * Builds the full-screen advertisement and the banner out of scene objects, and keeps the
 * full-screen one in step with the advertisement service. buildAdOverlay creates the controls and
 * hands AdOverlay references to those that change; each update then fits them to the screen,
 * advances the show's clock and redraws from the elapsed time. The buttons change nothing here
 * themselves: they tell the service of a click, skip or close. The banner has no AdOverlay, and
 * its presses go to the caller's callback.
 */
#include "platform/adservice/ad_overlay.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/pictures.h"
#include "platform/ui/ui_renderer.h"

namespace kv {
namespace {

// The top corners: the notice at the left, the skip and close controls at the right.
constexpr float kCornerMargin = 28.0f;
constexpr float kCornerTop = 24.0f;
// Shared by the notice and both buttons; fitToScreen also reserves it on each side of the title on
// a wide screen.
constexpr float kCornerWidth = 170.0f;
constexpr float kCornerHeight = 56.0f;

// A button that draws nothing: a press on the picture it lies over.
Button& invisibleButton(Scene& scene, GameObject& parent, const char* name, glm::vec2 size) {
    Button& b = scene.createObject(name, &parent).addComponent<Button>();
    b.rect.size = size;
    // Every state's colour is cleared, as any one left at its default could show over the picture
    // when hovered or pressed.
    b.normalColor = b.hoveredColor = b.pressedColor = b.disabledColor = glm::vec4(0.0f);
    return b;
}

// With anchor and pivot both at the top right, the offset is the gap from that screen corner: 28
// in and 24 down. Skip and close share this spot, which works because refresh never shows both.
Button& cornerButton(Scene& scene, GameObject& parent, const char* name, const char* label) {
    Button& b = scene.createObject(name, &parent).addComponent<Button>();
    b.rect.anchor = b.rect.pivot = {1.0f, 1.0f};
    b.rect.offset = {-kCornerMargin, -kCornerTop};
    b.rect.size = {kCornerWidth, kCornerHeight};
    b.label = label;
    return b;
}

TextLabel& label(Scene& scene, GameObject& parent, const char* name, glm::vec2 anchor, glm::vec2 offset,
                 std::string text, float size) {
    TextLabel& t = scene.createObject(name, &parent).addComponent<TextLabel>();
    // The same point serves as anchor and pivot, so {0, 1} pins the label's own top left corner to
    // its parent's, and offsets run inwards from there.
    t.rect.anchor = t.rect.pivot = anchor;
    t.rect.offset = offset;
    t.text = std::move(text);
    t.fontSize = size;
    return t;
}

// The picture's size within `box`, keeping its shape.
glm::vec2 fitted(const AdCreative& c, glm::vec2 box) {
    const Picture* p = findPicture(c.picture);
    if (!p) return box;
    // The tighter side decides: an 800 by 800 picture in a 1120 by 560 box has ratios 1.4 and 0.7,
    // so it becomes 560 by 560. With no picture found, the whole box is used.
    const float scale = std::min(box.x / static_cast<float>(p->width), box.y / static_cast<float>(p->height));
    return {static_cast<float>(p->width) * scale, static_cast<float>(p->height) * scale};
}

}  // namespace

void AdOverlay::update() {
    fitToScreen();
    // Unscaled time keeps the show at real speed when the game's time scale is lowered, as the
    // tutorial does. The tick comes before refresh, so the controls show this frame's time.
    advertisement().tickShow(time().unscaledDeltaTime);
    refresh(advertisement().showElapsed());
}

void AdOverlay::refresh(float elapsed) {
    const AdCreative* c = advertisement().showingCreative();
    if (!c) return;
    if (progress) progress->setValue(elapsed);
    const bool ended = elapsed >= c->seconds;
    // Skipping is offered from `skipAfter` up to the end, where the close button takes over. If
    // `skipAfter` is not below `seconds`, it is never offered.
    const bool skippable = !ended && elapsed >= c->skipAfter;
    if (skipButton) skipButton->setActive(skippable);
    if (closeButton) closeButton->setActive(ended);
    if (countdown) {
        // Rounded up, so the last part of a second still reads 1. With 30 seconds and a skip after
        // 5, an elapsed 2.3 gives "Skip in 3 s" and 10 gives "20 s". With 15 and 40, an elapsed 3
        // gives "12 s", since a skip that cannot come before the end is not announced.
        const int left = static_cast<int>(std::ceil(std::max(0.0f, c->seconds - elapsed)));
        const int toSkip = static_cast<int>(std::ceil(std::max(0.0f, c->skipAfter - elapsed)));
        countdown->text = ended                         ? "Reward earned"
                          : skippable || toSkip >= left ? std::to_string(left) + " s"
                                                        : "Skip in " + std::to_string(toSkip) + " s";
    }
}

void AdOverlay::fitToScreen() {
    const glm::vec2 pixels = Input::current().screenSize();
    const float scale = uiScale(glm::ivec2(pixels));
    // Must stay ahead of the division: a window without area or a zero scale leaves the earlier
    // layout in place.
    if (pixels.x <= 0.0f || pixels.y <= 0.0f || scale <= 0.0f) return;
    const glm::vec2 screen = pixels / scale;  // in the interface's units
    const bool tall = screen.y > screen.x;
    if (TextLabel* t = title.get()) {
        // Left of the title the notice, right of it the skip and close controls, each with its margin.
        constexpr float corner = kCornerMargin + kCornerWidth + 16.0f;
        // On a tall screen the title drops 100 units, below the corner controls, and gives up only
        // the margins. On a wide one it stays between them: 1280 units leave 1280 - 2 * 214 = 852.
        t->rect.offset = {0.0f, tall ? -(kCornerTop + kCornerHeight + 20.0f) : -30.0f};
        t->rect.size = {std::max(0.0f, screen.x - 2.0f * (tall ? kCornerMargin : corner)), 48.0f};
    }
    if (Slider* bar = progress.get()) bar->rect.size.x = std::max(0.0f, screen.x - 40.0f);
}

// Tells the service that this overlay is gone, whatever destroyed it.
void AdOverlay::onDestroy() {
    advertisement().overlayDestroyed(gameObject());
}

GameObject& buildAdOverlay(Scene& scene, const AdCreative& creative) {
    GameObject& root = scene.createObject("AdOverlay");
    AdOverlay& overlay = root.addComponent<AdOverlay>();
    // A screen of its own: keys and presses go to its controls only.
    root.addComponent<CanvasGroup>().modal = true;
    // The veil is a child: the controls anchor to the screen, not to the veil's oversized rect.
    Image& veil = scene.createObject("AdVeil", &root).addComponent<Image>();
    veil.color = {0.01f, 0.01f, 0.03f, 1.0f};
    veil.rect.size = {4000.0f, 4000.0f};

    GameObject& pictureObject = scene.createObject("AdCreative", &root);
    Image& picture = pictureObject.addComponent<Image>();
    picture.picture = creative.picture;
    picture.rect.size = fitted(creative, {1120.0f, 560.0f});
    picture.rect.offset = {0.0f, -10.0f};
    // Takes the picture's fitted size, so that size has to be set first.
    invisibleButton(scene, pictureObject, "AdCreativeLink", picture.rect.size)
        .onClick.add(overlay, std::function<void()>([] { advertisement().clickShow(); }));
    TextLabel& title = label(scene, root, "AdTitle", {0.5f, 1.0f}, {0.0f, -30.0f}, creative.title, 34.0f);
    title.bold = true;
    title.shrinkToFit = true;
    overlay.title = title;
    TextLabel& notice =
        label(scene, root, "AdNotice", {0.0f, 1.0f}, {kCornerMargin, -36.0f}, "Advertisement", 20.0f);
    notice.color = {0.8f, 0.85f, 1.0f, 0.9f};
    notice.rect.size = {kCornerWidth, 30.0f};
    notice.shrinkToFit = true;
    // Starts empty; refresh writes the text from the first update on.
    overlay.countdown = label(scene, root, "AdCountdown", {0.0f, 0.0f}, {28.0f, 44.0f}, "", 22.0f);

    Slider& bar = scene.createObject("AdProgress", &root).addComponent<Slider>();
    bar.rect.anchor = bar.rect.pivot = {0.5f, 0.0f};
    bar.rect.offset = {0.0f, 18.0f};
    bar.rect.size = {1240.0f, 12.0f};
    bar.fillColor = {1.0f, 0.78f, 0.25f, 1.0f};
    // The range is in seconds, which lets refresh pass the elapsed time as it is.
    bar.setRange(0.0f, creative.seconds);
    overlay.progress = bar;
    // Fits the title and bar before the first update. It skips references that are not set, so
    // both must be assigned by now.
    overlay.fitToScreen();

    Button& skip = cornerButton(scene, root, "AdSkipButton", "SKIP");
    skip.onClick.add(overlay, std::function<void()>([] { advertisement().skipShow(); }));
    overlay.skipButton = skip.gameObject();
    Button& close = cornerButton(scene, root, "AdCloseButton", "CLOSE");
    close.normalColor = {0.85f, 0.25f, 0.2f, 0.95f};
    close.onClick.add(overlay, std::function<void()>([] { advertisement().closeShow(); }));
    close.back = true;
    overlay.closeButton = close.gameObject();
    // Both start hidden, and refresh turns each on when its time comes.
    skip.gameObject().setActive(false);
    close.gameObject().setActive(false);
    return root;
}

GameObject& buildBanner(Scene& scene, const AdCreative& creative, glm::vec2 anchor,
                        std::function<void()> onClick) {
    GameObject& root = scene.createObject("AdBanner");
    root.addComponent<CanvasGroup>().underlay = true;  // under the menu's screens, dimmed by their veils
    Image& picture = root.addComponent<Image>();
    picture.picture = creative.picture;
    // The caller's anchor is also the pivot, so the banner lies flush with whichever edge or
    // corner it names.
    picture.rect.anchor = picture.rect.pivot = anchor;
    picture.rect.size = fitted(creative, {320.0f, 50.0f});
    TextLabel& title = label(scene, root, "AdBannerTitle", {0.5f, 0.5f}, {0.0f, 0.0f}, creative.title, 15.0f);
    title.bold = true;
    Button& link = invisibleButton(scene, root, "AdBannerLink", picture.rect.size);
    // The button itself is passed along with the callback, where the full-screen advertisement
    // passes its AdOverlay.
    link.onClick.add(link, std::move(onClick));
    return root;
}

}  // namespace kv
