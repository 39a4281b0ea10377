#pragma once
// Private to the UI module: the quads of one UI frame, in drawing order, in one vertex array.
//
// Every quad carries the kind of shape its fragments draw (a texel of the atlas, a glyph with its
// shadow, a rounded panel, a ring, a diamond) so text and shapes share one shader source, one
// texture and one vertex array. Shapes are computed per fragment from the quad's local coordinates,
// which gives smooth edges at any size without picture files.
#include <algorithm>
#include <cstddef>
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
    Triangle = 6,
    // A rectangle of one colour: what a panel is where none of its edges or shading is on screen.
    Flat = 7,
    Button = 8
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

// Quads drawn with one call: one texture, one shader.
struct DrawGroup {
    std::size_t firstQuad = 0;
    std::size_t quads = 0;
    std::uint32_t texture = 0;
    int shader = 0;
};

class UiBatch {
public:
    void clear() {
        vertices_.clear();
        runs_.clear();
    }
    std::size_t quadCount() const { return vertices_.size() / 4; }
    const std::vector<UiVertex>& vertices() const { return vertices_; }
    ShapeKind kindOfQuad(std::size_t quad) const {
        return static_cast<ShapeKind>(static_cast<int>(vertices_[quad * 4].param.x + 0.5f));
    }

    // Where the atlas keeps a white texel: solid fills sample it.
    void setWhiteTexel(glm::vec2 texel) { white_ = texel; }

    // A solid rectangle (x, y, width, height in pixels).
    void solid(const glm::vec4& rect, const glm::vec4& color);
    // A panel with rounded corners; `softness` widens the edge (a soft shadow), `gradient` lightens
    // the top and darkens the bottom by that fraction.
    void panel(const glm::vec4& rect, float radius, const glm::vec4& color, float softness = 1.0f,
               float gradient = 0.0f);
    // A button's face in one quad: the panel `rect` with `radius` corners shaded by `gradient`, on a
    // rim 0.4 times as bright (2 pixels at `scale` 1) and, when `shadowed`, on a soft shadow 4 pixels
    // lower (at `scale` 1): what a shadow, a rim and a body panel under one another look like.
    void button(const glm::vec4& rect, float radius, float scale, const glm::vec4& color, float gradient,
                bool shadowed);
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

    // The quads to draw in a `viewport` (pixels) with as few calls as keep the picture the same,
    // written to `out` in their new order; `shaderOf` names the shader that draws a kind. A quad that
    // misses the screen is left out; a solid fill, and a panel of one flat colour wherever it is on
    // screen, become Flat quads. A quad joins the last group of its texture and shader when it overlaps none
    // of the groups drawn after that one, so every pixel still sees its quads blended in the laid-out order.
    template <class ShaderOf>
    std::vector<DrawGroup> plan(glm::vec2 viewport, ShaderOf&& shaderOf, std::vector<UiVertex>& out) const;

    // The last quad that fills the whole `viewport` with one colour (a veil over everything drawn
    // before it, or an opaque cover), or quadCount() when no quad does.
    std::size_t lastScreenCover(glm::vec2 viewport) const;
    // Moves the quads after `quad` into `rest` (emptied first), each still sampling its texture.
    void splitAfter(std::size_t quad, UiBatch& rest);

    // Which quads differ from `before`'s quad in the same place: every one when the two hold different
    // numbers of quads or change texture at different quads (nothing then tells which is which).
    std::vector<bool> changedSince(const UiBatch& before) const;
    // The quads that may be drawn ahead of the others, the others drawn over them later, with the same
    // picture: those `held` leaves out and that overlap none of the quads left out before them.
    std::vector<bool> drawableAhead(const std::vector<bool>& held) const;
    // Whether the quads `ahead` marks may still be drawn ahead: no quad outside them overlaps one
    // of them laid out after it.
    bool canDrawAhead(const std::vector<bool>& ahead) const;
    // The pixels of `viewport` that the box around the quad reaches.
    float screenArea(std::size_t quad, glm::vec2 viewport) const;
    // Copies the quads `which` marks (`marked` true) or leaves out (false), in their order, into `out`
    // (emptied first), each still sampling its texture.
    void copyQuads(const std::vector<bool>& which, bool marked, UiBatch& out) const;

    // Moves the vertices from index `first` on by p -> linear * p + offset (pixels). A whole ring or
    // disc looks the same however it is turned, so under a turn without stretch it is only moved and
    // scaled, square to the screen, its corners to 1/256 of a pixel (the rasterizer's own step): a
    // turning wheel's disc is then the same quad from frame to frame (a stored image can hold it),
    // and a square quad reaches fewer of the rasterizer's blocks than a turned one.
    void turn(std::size_t first, const glm::mat2& linear, glm::vec2 offset);

private:
    struct Box {
        glm::vec2 min{0.0f}, max{0.0f};
        bool overlaps(const Box& o) const {
            return min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y;
        }
    };
    // The quad's screen bounds, widened by a pixel so that quads that only touch count as overlapping.
    Box boxOf(std::size_t quad) const;
    // The kind to draw the quad (sampling `texture`) as in `viewport`: its own, or Flat for a solid
    // fill or a panel that is flat there.
    ShapeKind drawnKind(std::size_t quad, std::uint32_t texture, const Box& box, glm::vec2 viewport) const;
    void useTexture(std::uint32_t texture);
    std::vector<TextureRun> runs_;

    void shapeQuad(const glm::vec4& rect, float margin, const glm::vec4& color, const glm::vec4& param);
    // The same, with the quad over only the part of the shape from `from` to `to` (local pixels from
    // the rectangle's centre), where the rest of the rectangle is known to be empty.
    void shapeQuad(const glm::vec4& rect, glm::vec2 from, glm::vec2 to, float margin, const glm::vec4& color,
                   const glm::vec4& param);
    // The same, with the quad's corners (local pixels from the rectangle's centre, counter-clockwise)
    // given: any convex outline around the shape.
    void shapeQuad(const glm::vec4& rect, const glm::vec2 (&corners)[4], const glm::vec4& color,
                   const glm::vec4& param);

    std::vector<UiVertex> vertices_;
    glm::vec2 white_{0.5f};
};

template <class ShaderOf>
std::vector<DrawGroup> UiBatch::plan(glm::vec2 viewport, ShaderOf&& shaderOf,
                                     std::vector<UiVertex>& out) const {
    struct Group {
        DrawGroup draw;
        Box box;  // around all its quads: most quads miss it, and need not be tried one by one
        std::vector<std::size_t> quads;
        std::vector<ShapeKind> kinds;
        std::vector<Box> boxes;
        bool overlaps(const Box& b) const {
            if (!box.overlaps(b)) return false;
            for (const Box& own : boxes)
                if (own.overlaps(b)) return true;
            return false;
        }
    };
    std::vector<Group> groups;
    const Box screen{{0.0f, 0.0f}, viewport};
    std::size_t nextRun = 0;
    std::uint32_t texture = 0;
    for (std::size_t q = 0; q < quadCount(); ++q) {
        while (nextRun < runs_.size() && runs_[nextRun].firstQuad <= q) texture = runs_[nextRun++].texture;
        const Box box = boxOf(q);
        if (!box.overlaps(screen)) continue;
        const ShapeKind kind = drawnKind(q, texture, box, viewport);
        const int shader = shaderOf(kind);
        Group* into = nullptr;
        // Only the last few groups are looked back over, which bounds the work for a long list of
        // controls; a quad that finds no group there starts one.
        constexpr std::size_t lookBack = 16;
        const auto oldest = groups.rbegin() + static_cast<std::ptrdiff_t>(std::min(groups.size(), lookBack));
        for (auto g = groups.rbegin(); g != oldest; ++g) {
            if (g->draw.shader == shader && g->draw.texture == texture) {
                into = &*g;
                break;
            }
            if (g->overlaps(box)) break;
        }
        if (!into) {
            groups.push_back({{0, 0, texture, shader}, box, {}, {}, {}});
            into = &groups.back();
        }
        into->box.min = glm::min(into->box.min, box.min);
        into->box.max = glm::max(into->box.max, box.max);
        into->quads.push_back(q);
        into->kinds.push_back(kind);
        into->boxes.push_back(box);
    }
    out.clear();
    std::vector<DrawGroup> draws;
    draws.reserve(groups.size());
    for (Group& g : groups) {
        g.draw.firstQuad = out.size() / 4;
        g.draw.quads = g.quads.size();
        for (std::size_t i = 0; i < g.quads.size(); ++i) {
            const std::size_t v = g.quads[i] * 4;
            out.insert(out.end(), vertices_.begin() + static_cast<std::ptrdiff_t>(v),
                       vertices_.begin() + static_cast<std::ptrdiff_t>(v + 4));
            if (g.kinds[i] != kindOfQuad(g.quads[i]))
                for (std::size_t k = out.size() - 4; k < out.size(); ++k)
                    out[k].param.x = static_cast<float>(static_cast<int>(g.kinds[i]));
        }
        draws.push_back(g.draw);
    }
    return draws;
}

}  // namespace kv::ui
