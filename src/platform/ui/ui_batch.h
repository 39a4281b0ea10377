#pragma once
// Private to the UI module: the quads of one UI frame, in drawing order, in one vertex array.
//
// Every quad carries the kind of shape its fragments draw (a texel of the atlas, a glyph with its
// shadow, a rounded panel, a ring, a diamond) so text and shapes share one shader, one texture and
// one draw call. Shapes are computed per fragment from the quad's local coordinates, which gives
// smooth edges at any size without picture files.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace kv::ui {

enum class ShapeKind : int {
    Texel = 0,
    Glyph = 1,
    Panel = 2,
    Ring = 3,
    Diamond = 4,
    Sector = 5,
    Triangle = 6
};

struct UiVertex {
    glm::vec2 position;   // pixels from the bottom-left
    glm::vec2 uv;         // atlas texels
    std::uint32_t color;  // RGBA8, straight alpha
    glm::vec4 shape;      // local position from the shape's centre (pixels), half size
    glm::vec4 param;      // kind, then numbers whose meaning depends on the kind (see the shader)
};

std::uint32_t packColor(const glm::vec4& c);

// Quads from `firstQuad` on sample `texture` (0: the atlas), up to the next run.
struct TextureRun {
    std::size_t firstQuad = 0;
    std::uint32_t texture = 0;
};

class UiBatch {
public:
    void clear() {
        vertices_.clear();
        runs_.clear();
    }
    std::size_t quadCount() const { return vertices_.size() / 4; }
    const std::vector<UiVertex>& vertices() const { return vertices_; }

    // Where the atlas keeps a white texel: solid fills sample it.
    void setWhiteTexel(glm::vec2 texel) { white_ = texel; }

    // A solid rectangle (x, y, width, height in pixels).
    void solid(const glm::vec4& rect, const glm::vec4& color);
    // A panel with rounded corners; `softness` widens the edge (a soft shadow), `gradient` lightens
    // the top and darkens the bottom by that fraction.
    void panel(const glm::vec4& rect, float radius, const glm::vec4& color, float softness = 1.0f,
               float gradient = 0.0f);
    // A ring of `thickness` inside `radius`, filled clockwise from the top by `fill`; the rest of
    // the ring is a dark track of `trackAlpha`.
    void ring(glm::vec2 centre, float radius, float thickness, float fill, const glm::vec4& color,
              float trackAlpha);
    // A slice of the circle of `radius` about `centre`, `share` of a whole turn wide, centred on
    // straight up; lit a little towards its rim.
    void sector(glm::vec2 centre, float radius, float share, const glm::vec4& color);
    // A triangle pointing down, filling the rectangle: its base along the top edge.
    void triangle(const glm::vec4& rect, const glm::vec4& color);
    // A faceted diamond filling the rectangle.
    void diamond(const glm::vec4& rect, const glm::vec4& color);
    // One glyph: `rect` in pixels, `texels` (x, y, width, height) in the atlas; `shadow` scales its
    // dark halo.
    void glyph(const glm::vec4& rect, const glm::vec4& texels, const glm::vec4& color, float shadow);
    // A whole picture of `size` texels (rows from the top) stretched over `rect`, from `texture`;
    // the quads after it sample the atlas again.
    void picture(const glm::vec4& rect, glm::vec2 size, std::uint32_t texture, const glm::vec4& color);
    // Where the texture changes; empty when every quad samples the atlas.
    const std::vector<TextureRun>& runs() const { return runs_; }

    // Moves the vertices from index `first` on through `to` (a point in pixels to a point in pixels).
    template <class To>
    void transform(std::size_t first, To&& to) {
        for (std::size_t i = first; i < vertices_.size(); ++i)
            vertices_[i].position = to(vertices_[i].position);
    }

private:
    void useTexture(std::uint32_t texture);
    std::vector<TextureRun> runs_;

    void shapeQuad(const glm::vec4& rect, float margin, const glm::vec4& color, const glm::vec4& param);

    std::vector<UiVertex> vertices_;
    glm::vec2 white_{0.5f};
};

}  // namespace kv::ui
