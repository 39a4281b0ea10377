#pragma once
// The window's 3D drawing: an OpenGL 3.3 core backend that draws a scene's render model (sky,
// renderers, particles) as the render model describes it. It keeps no game state: every frame it
// reads the camera, the light, the fog and the materials as they are then.
//
// The look: flat-shaded surfaces lit by the first active Light (along its object's forward axis)
// and the scene's ambient light; unlit shaders draw their colour as it is and take only half the
// fog, so glowing parts read from afar; linear fog by depth along the view. Curved shaders drop each
// vertex by "_CurveValue" x d^2, d being its distance ahead of the camera along the view's forward
// axis made level (a negative value lifts). A renderer draws with its first material.
//
// Drawing is batched: each mesh is uploaded once and drawn with one instanced call per frame for all
// of its renderers, with the per-object transform, colour and bend in an instance buffer.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/glm.hpp>

namespace kv {

class Scene;

class GlRenderer {
public:
    // Needs a current GL 3.3 core context (the Window makes one). Null and a reason on failure
    // (shader compile errors are logged with the shader's name and the GL info log).
    static std::unique_ptr<GlRenderer> create(std::string& error);
    // Releases its GL objects: destroy it while its context is still current (before the Window).
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Draws the scene into the current framebuffer of `viewport` pixels: every active renderer, then
    // the sky behind them (the horizon colour at and below the horizon, easing to the zenith colour
    // where the view ray's sine of elevation reaches 0.6; only pixels no surface covers are shaded),
    // then particles. Uses the scene's first active, enabled Camera; without one the frame
    // is cleared to a dark grey. Leaves depth test, culling and blending off and no program bound, so
    // an overlay drawn next starts from plain state.
    void draw(Scene& scene, glm::ivec2 viewport);

    // A digest of what draw() would show that moves across the view: the camera's place, turn and
    // field of view, the viewport, where each renderer it would draw stands (its mesh and position;
    // not its turn, scale or colour) and where its particles are. Equal digests in two frames mean the scene
    // was seen from the same place with everything where it was, give or take things turning where they stand
    // and colours. Needs no GL.
    std::uint64_t pose(Scene& scene, glm::ivec2 viewport);

    // Clears the current framebuffer of `viewport` pixels to the colour a draw of the scene starts
    // from (the sky's horizon colour, else its first active camera's background, else dark grey):
    // something to show while the renderers are being set up. Needs a current context, no renderer.
    static void drawBackground(Scene& scene, glm::ivec2 viewport);

    // Waits until everything drawn so far is on the framebuffer (glFinish): for measurements and
    // read-backs, never needed in the game's loop.
    void finish();

    struct Stats {
        int drawCalls = 0;  // sky, mesh batches and particles
        int triangles = 0;  // after culling
        int batches = 0;    // instanced mesh draws
        int instances = 0;  // renderers drawn (after culling)
        int culled = 0;     // renderers outside the view
        int particles = 0;
    };
    // Figures of the last draw.
    const Stats& stats() const;

    struct Impl;

private:
    explicit GlRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kv
