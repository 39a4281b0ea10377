#pragma once
// Draws the user-interface controls of a scene over the 3D frame, and routes pointer presses to
// buttons.
//
// Layout is in reference pixels, scaled uniformly by the window's short side / 720: text and controls
// keep their size whether a phone is held upright or sideways, a control keeps its shape on any
// window, and anchoring to an edge keeps it on that edge whether the window is wide, tall or small.
//
// Hit testing and pointer handling need no GL (they are static), so they run in tests and in
// headless mode; only drawing needs a context.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

namespace kv {

class Scene;
class Button;
class UiElement;

// The rectangle of a control in pixels (x, y of its bottom-left corner from the bottom-left of the
// screen; width, height), from its UiRect anchored in its parent's rectangle: the nearest ancestor
// object with a UiElement, or the screen.
glm::vec4 uiRectPixels(const UiElement& element, glm::ivec2 viewport);
// The screen scale from reference pixels to pixels.
float uiScale(glm::ivec2 viewport);

struct UiDrawStats {
    int drawCalls = 0;
    int quads = 0;
    // Shaders this frame would have drawn with had they been built: their quads were drawn with the
    // general one (see draw).
    int shadersWaiting = 0;
};

class UiRenderer {
public:
    // Needs a current GL 3.3 core context. Loads the fonts (DejaVu Sans, regular and bold) through
    // SDL2_ttf. Null and a reason on failure.
    static std::unique_ptr<UiRenderer> create(std::string& error);
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    // Draws every active control of the scene over the framebuffer (no depth test), in hierarchy
    // order: parents before children, siblings in their order. Leaves depth test, blending, culling
    // and scissor as it found them. The driver builds a shader at its first draw (a few milliseconds
    // each on the software rasterizer, a tenth of a second without its shader cache), so the first
    // frame draws everything with the general shader and each later frame brings in at most one
    // shape's own, faster shader: the same pixels, the first frame sooner, no frame building many.
    void draw(Scene& scene, glm::ivec2 viewport);
    // What is drawn under the user interface, for the draw that takes it: `draw` draws it into the
    // bound framebuffer (the 3D scene), `pose` tells the view it is seen from (GlRenderer::pose).
    struct Underlay {
        std::function<void()> draw;
        std::function<std::uint64_t()> pose;
    };
    // Draws `under`, then the interface over it, as the draw above after under.draw() would. Where a
    // screen's veil covers the whole screen, the frame is drawn into an image that later frames copy
    // to the screen (no shading), so a screen that holds still costs about one fill: the scene and
    // the controls under the veil always, the controls over it that hold still too (a turning wheel,
    // and what lies over it, is drawn over the image each frame; the rest of its screen is not). The
    // image is drawn anew at once when the view moves or a
    // control in it changes; what drifts under a still view (the garage's slow ambient light, its
    // hover wheels' turning) is taken in by a second image drawn a band a frame, shown whole every
    // `backdropBands` frames. A view that moves in two frames running is drawn straight to the
    // screen, as it would be without a veil.
    static constexpr int backdropBands = 32;
    void draw(Scene& scene, glm::ivec2 viewport, const Underlay& under);
    struct BackdropStats {
        bool used = false;     // the last draw kept what is under a veil in the image
        bool redrawn = false;  // and drew the image anew whole (not a band of the next)
        int quadsOver = 0;     // quads drawn over the image, not held in it
    };
    const BackdropStats& backdropStats() const { return backdrop_; }
    // Dims the whole screen and writes "PAUSED" with the hint to resume.
    void drawPauseOverlay(glm::ivec2 viewport);
    const UiDrawStats& lastStats() const { return stats_; }
    // Draws every quad the plain way: one shader that knows every shape, each quad as laid out.
    // Slower on a software rasterizer; the reference that the faster path must match pixel for pixel.
    void setReferenceDrawing(bool on);

    // The topmost (last drawn) active button whose rectangle holds the point (pixels from the
    // bottom-left), or null. A button that is not interactable still counts: it covers what is
    // under it.
    static Button* buttonAt(Scene& scene, glm::vec2 point, glm::ivec2 viewport);
    // A press on a button that can be clicked marks it pressed; a release over a pressed button
    // clicks it, and every release clears the pressed marks. Returns whether the point is over a
    // button, so the caller can keep that press from the game.
    static bool pointer(Scene& scene, bool down, glm::vec2 point, glm::ivec2 viewport);
    // Where the button on the object named `name` is drawn (the last drawn of that name): the middle
    // of its rectangle on screen, with its objects' turns and scales, as a player aims at it. Null
    // when no such button is drawn. What a press there reaches is for buttonAt to say.
    static std::optional<glm::vec2> drawnCentre(Scene& scene, std::string_view name, glm::ivec2 viewport);
    // Marks the button under the pointer as hovered, and no other.
    static void hover(Scene& scene, glm::vec2 point, glm::ivec2 viewport);

    struct Impl;

private:
    explicit UiRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    UiDrawStats stats_;
    BackdropStats backdrop_;
};

}  // namespace kv
