#include "platform/ui/ui_batch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv::ui {

std::uint32_t packColor(const glm::vec4& c) {
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    // Bytes in memory order R, G, B, A, as the vertex attribute reads them.
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(c.a) << 24;
}

namespace {
float kindOf(ShapeKind k) {
    return static_cast<float>(static_cast<int>(k));
}
}  // namespace

void UiBatch::solid(const glm::vec4& rect, const glm::vec4& color) {
    if (color.a <= 0.0f || rect.z <= 0.0f || rect.w <= 0.0f) return;
    const std::uint32_t c = packColor(color);
    const glm::vec4 param{kindOf(ShapeKind::Texel), 0.0f, 0.0f, 0.0f};
    const glm::vec4 shape{0.0f};
    vertices_.push_back({{rect.x, rect.y}, white_, c, shape, param});
    vertices_.push_back({{rect.x + rect.z, rect.y}, white_, c, shape, param});
    vertices_.push_back({{rect.x + rect.z, rect.y + rect.w}, white_, c, shape, param});
    vertices_.push_back({{rect.x, rect.y + rect.w}, white_, c, shape, param});
}

void UiBatch::useTexture(std::uint32_t texture) {
    const std::uint32_t current = runs_.empty() ? 0 : runs_.back().texture;
    if (current == texture) return;
    const std::size_t at = quadCount();
    if (!runs_.empty() && runs_.back().firstQuad == at)
        runs_.back().texture = texture;
    else
        runs_.push_back({at, texture});
}

void UiBatch::picture(const glm::vec4& rect, glm::vec2 size, std::uint32_t texture, const glm::vec4& color) {
    if (color.a <= 0.0f || rect.z <= 0.0f || rect.w <= 0.0f) return;
    useTexture(texture);
    const std::uint32_t c = packColor(color);
    const glm::vec4 param{kindOf(ShapeKind::Texel), 0.0f, 0.0f, 0.0f};
    const glm::vec4 shape{0.0f};
    vertices_.push_back({{rect.x, rect.y}, {0.0f, size.y}, c, shape, param});
    vertices_.push_back({{rect.x + rect.z, rect.y}, {size.x, size.y}, c, shape, param});
    vertices_.push_back({{rect.x + rect.z, rect.y + rect.w}, {size.x, 0.0f}, c, shape, param});
    vertices_.push_back({{rect.x, rect.y + rect.w}, {0.0f, 0.0f}, c, shape, param});
    useTexture(0);
}

void UiBatch::shapeQuad(const glm::vec4& rect, float margin, const glm::vec4& color, const glm::vec4& param) {
    const glm::vec2 half{rect.z * 0.5f, rect.w * 0.5f};
    shapeQuad(rect, -half, half, margin, color, param);
}

void UiBatch::shapeQuad(const glm::vec4& rect, glm::vec2 from, glm::vec2 to, float margin,
                        const glm::vec4& color, const glm::vec4& param) {
    if (color.a <= 0.0f || rect.z <= 0.0f || rect.w <= 0.0f) return;
    // The quad reaches `margin` beyond the shape so its smoothed edge is not cut off.
    const glm::vec2 half{rect.z * 0.5f, rect.w * 0.5f};
    const glm::vec2 centre{rect.x + half.x, rect.y + half.y};
    from -= margin;
    to += margin;
    const glm::vec2 corners[4] = {{from.x, from.y}, {to.x, from.y}, {to.x, to.y}, {from.x, to.y}};
    shapeQuad(rect, corners, color, param);
}

void UiBatch::shapeQuad(const glm::vec4& rect, const glm::vec2 (&corners)[4], const glm::vec4& color,
                        const glm::vec4& param) {
    if (color.a <= 0.0f || rect.z <= 0.0f || rect.w <= 0.0f) return;
    const glm::vec2 half{rect.z * 0.5f, rect.w * 0.5f};
    const glm::vec2 centre{rect.x + half.x, rect.y + half.y};
    const std::uint32_t c = packColor(color);
    for (const glm::vec2& local : corners)
        vertices_.push_back({centre + local, white_, c, {local.x, local.y, half.x, half.y}, param});
}

void UiBatch::panel(const glm::vec4& rect, float radius, const glm::vec4& color, float softness,
                    float gradient) {
    const float r = std::clamp(radius, 0.0f, std::min(rect.z, rect.w) * 0.5f);
    const float soft = std::max(softness, 1.0f);
    shapeQuad(rect, soft + 1.0f, color, {kindOf(ShapeKind::Panel), r, soft, gradient});
}

void UiBatch::button(const glm::vec4& rect, float radius, float scale, const glm::vec4& color, float gradient,
                     bool shadowed) {
    const float r = std::clamp(radius, 0.0f, std::min(rect.z, rect.w) * 0.5f);
    const float rim = std::max(1.0f, 2.0f * scale);
    const float shadowSoftness = std::max(7.0f * scale, 1.0f);
    const glm::vec2 half{rect.z * 0.5f, rect.w * 0.5f};
    // Out to the rim's smoothed edge, and down to the shadow's.
    glm::vec2 from = -half - (rim + 1.0f), to = half + (rim + 1.0f);
    if (shadowed) {
        from = glm::min(from, -half - glm::vec2(shadowSoftness, shadowSoftness + 4.0f * scale));
        to.x = std::max(to.x, half.x + shadowSoftness);
        to.y = std::max(to.y, half.y + shadowSoftness - 4.0f * scale);
    }
    shapeQuad(rect, from, to, 1.0f, color,
              {kindOf(ShapeKind::Button), r, gradient, shadowed ? scale : -scale});
}

void UiBatch::ring(glm::vec2 centre, float radius, float thickness, float fill, const glm::vec4& color,
                   float trackAlpha) {
    const glm::vec4 rect{centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f};
    shapeQuad(rect, 1.0f, color,
              {kindOf(ShapeKind::Ring), std::clamp(thickness, 1.0f, radius), std::clamp(fill, 0.0f, 1.0f),
               trackAlpha});
}

void UiBatch::sector(glm::vec2 centre, float radius, float share, const glm::vec4& color) {
    const glm::vec4 rect{centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f};
    const float halfAngle = std::clamp(share, 0.0f, 1.0f) * 3.14159265f;
    const glm::vec4 param{kindOf(ShapeKind::Sector), halfAngle, 0.0f, 0.0f};
    // The quad holds the slice alone, not the whole disc: a wheel of eight slices shades each pixel
    // about once instead of eight times. A narrow slice is held by the kite of its two straight
    // sides and the tangents at the ends of its arc (for an eighth of a turn, 0.41 of the square
    // of its radius where the box around it is 0.77), each edge a pixel out for the smoothed edge.
    constexpr float margin = 1.0f;
    if (halfAngle > 0.05f && halfAngle < 1.0471976f) {
        const float s = std::sin(halfAngle), c = std::cos(halfAngle);
        // Where the left side, moved out by the margin, meets the tangent at that end of the arc,
        // moved out by the margin.
        const glm::vec2 left{-c * margin - s * (radius + margin), c * (radius + margin) - s * margin};
        const glm::vec2 corners[4] = {
            {0.0f, -margin / s}, {-left.x, left.y}, {0.0f, (radius + margin) / c}, left};
        shapeQuad(rect, corners, color, param);
        return;
    }
    // A wider one by the box from its point at the centre out to the arc, which is highest
    // straight up and lowest at its two ends.
    const float across = halfAngle >= 1.5707964f ? radius : radius * std::sin(halfAngle);
    const float lowest = std::min(0.0f, radius * std::cos(halfAngle));
    shapeQuad(rect, {-across, lowest}, {across, radius}, margin, color, param);
}

void UiBatch::triangle(const glm::vec4& rect, const glm::vec4& color) {
    shapeQuad(rect, 1.0f, color, {kindOf(ShapeKind::Triangle), 0.0f, 0.0f, 0.0f});
}

void UiBatch::diamond(const glm::vec4& rect, const glm::vec4& color) {
    shapeQuad(rect, 1.0f, color, {kindOf(ShapeKind::Diamond), 0.0f, 0.0f, 0.0f});
}

void UiBatch::glyph(const glm::vec4& rect, const glm::vec4& texels, const glm::vec4& color, float shadow) {
    if (color.a <= 0.0f) return;
    const std::uint32_t c = packColor(color);
    const glm::vec4 param{kindOf(ShapeKind::Glyph), shadow, 0.0f, 0.0f};
    const glm::vec4 shape{0.0f};
    // Texel rows run down from the atlas's top; the screen's y runs up.
    vertices_.push_back({{rect.x, rect.y}, {texels.x, texels.y + texels.w}, c, shape, param});
    vertices_.push_back(
        {{rect.x + rect.z, rect.y}, {texels.x + texels.z, texels.y + texels.w}, c, shape, param});
    vertices_.push_back(
        {{rect.x + rect.z, rect.y + rect.w}, {texels.x + texels.z, texels.y}, c, shape, param});
    vertices_.push_back({{rect.x, rect.y + rect.w}, {texels.x, texels.y}, c, shape, param});
}

std::size_t UiBatch::lastScreenCover(glm::vec2 viewport) const {
    std::size_t found = quadCount();
    std::size_t nextRun = 0;
    std::uint32_t texture = 0;
    for (std::size_t q = 0; q < quadCount(); ++q) {
        while (nextRun < runs_.size() && runs_[nextRun].firstQuad <= q) texture = runs_[nextRun++].texture;
        if (texture != 0 || kindOfQuad(q) != ShapeKind::Texel) continue;
        const UiVertex* v = &vertices_[q * 4];
        bool cover = true;
        glm::vec2 lo = v[0].position, hi = v[0].position;
        for (int i = 0; i < 4 && cover; ++i) {
            cover = v[i].uv == white_ && v[i].color == v[0].color;
            lo = glm::min(lo, v[i].position);
            hi = glm::max(hi, v[i].position);
        }
        // An axis-aligned rectangle (a turned one has no corner at its box's corners) over the screen.
        const auto corner = [&](glm::vec2 c) {
            for (int i = 0; i < 4; ++i)
                if (v[i].position == c) return true;
            return false;
        };
        if (cover && lo.x <= 0.0f && lo.y <= 0.0f && hi.x >= viewport.x && hi.y >= viewport.y && corner(lo) &&
            corner(hi) && corner({lo.x, hi.y}) && corner({hi.x, lo.y}))
            found = q;
    }
    return found;
}

void UiBatch::splitAfter(std::size_t quad, UiBatch& rest) {
    rest.clear();
    rest.white_ = white_;
    const std::size_t first = quad + 1;
    if (first >= quadCount()) return;
    std::uint32_t texture = 0;
    std::vector<TextureRun> kept;
    for (const TextureRun& r : runs_) {
        if (r.firstQuad <= first) {
            texture = r.texture;
            if (r.firstQuad < first) kept.push_back(r);
        } else {
            rest.runs_.push_back({r.firstQuad - first, r.texture});
        }
    }
    if (texture != 0 && (rest.runs_.empty() || rest.runs_.front().firstQuad != 0))
        rest.runs_.insert(rest.runs_.begin(), {0, texture});
    rest.vertices_.assign(vertices_.begin() + static_cast<std::ptrdiff_t>(first * 4), vertices_.end());
    vertices_.resize(first * 4);
    runs_ = std::move(kept);
}

void UiBatch::turn(std::size_t first, const glm::mat2& linear, glm::vec2 offset) {
    const float k = glm::length(linear[0]);
    const bool similar = k > 0.0f && std::abs(glm::length(linear[1]) - k) <= 1e-5f * k &&
                         std::abs(glm::dot(linear[0], linear[1])) <= 1e-5f * k * k;
    for (std::size_t v = first; v + 3 < vertices_.size(); v += 4) {
        UiVertex* q = &vertices_[v];
        const bool wholeRing = similar &&
                               static_cast<int>(q->param.x + 0.5f) == static_cast<int>(ShapeKind::Ring) &&
                               q->param.z >= 1.0f;
        if (!wholeRing) {
            for (int i = 0; i < 4; ++i) q[i].position = linear * q[i].position + offset;
            continue;
        }
        const glm::vec2 centre = q[0].position - glm::vec2(q[0].shape);
        const glm::vec2 moved = linear * centre + offset;
        for (int i = 0; i < 4; ++i)
            q[i].position = glm::round((moved + k * glm::vec2(q[i].shape)) * 256.0f) / 256.0f;
    }
}

float UiBatch::screenArea(std::size_t quad, glm::vec2 viewport) const {
    const Box b = boxOf(quad);
    const glm::vec2 size =
        glm::max(glm::min(b.max, viewport) - glm::max(b.min, glm::vec2(0.0f)), glm::vec2(0.0f));
    return size.x * size.y;
}

std::vector<bool> UiBatch::changedSince(const UiBatch& before) const {
    const std::size_t n = quadCount();
    const bool comparable = before.quadCount() == n && before.runs_.size() == runs_.size() &&
                            std::equal(runs_.begin(), runs_.end(), before.runs_.begin(),
                                       [](const TextureRun& a, const TextureRun& b) {
                                           return a.firstQuad == b.firstQuad && a.texture == b.texture;
                                       });
    std::vector<bool> changed(n, !comparable);
    if (!comparable) return changed;
    for (std::size_t q = 0; q < n; ++q)
        changed[q] = std::memcmp(&vertices_[q * 4], &before.vertices_[q * 4], 4 * sizeof(UiVertex)) != 0;
    return changed;
}

namespace {
// Boxes of quads left out of what is drawn ahead, with the box round them all: most quads miss it
// and need not be tried against each (a long list scrolling under a still frame).
template <class Box>
struct Behind {
    std::vector<Box> boxes;
    Box all;
    bool reaches(const Box& b) const {
        return !boxes.empty() && all.overlaps(b) &&
               std::any_of(boxes.begin(), boxes.end(), [&](const Box& o) { return o.overlaps(b); });
    }
    void add(const Box& b) {
        if (boxes.empty()) all = b;
        all.min = glm::min(all.min, b.min);
        all.max = glm::max(all.max, b.max);
        boxes.push_back(b);
    }
};
}  // namespace

std::vector<bool> UiBatch::drawableAhead(const std::vector<bool>& held) const {
    std::vector<bool> ahead(quadCount(), false);
    Behind<Box> behind;
    for (std::size_t q = 0; q < quadCount(); ++q) {
        const Box box = boxOf(q);
        if (q < held.size() && !held[q] && !behind.reaches(box))
            ahead[q] = true;
        else
            behind.add(box);
    }
    return ahead;
}

bool UiBatch::canDrawAhead(const std::vector<bool>& ahead) const {
    if (ahead.size() != quadCount()) return false;
    Behind<Box> behind;
    for (std::size_t q = 0; q < quadCount(); ++q) {
        const Box box = boxOf(q);
        if (!ahead[q])
            behind.add(box);
        else if (behind.reaches(box))
            return false;
    }
    return true;
}

void UiBatch::copyQuads(const std::vector<bool>& which, bool marked, UiBatch& out) const {
    out.clear();
    out.white_ = white_;
    std::size_t nextRun = 0;
    std::uint32_t texture = 0;
    for (std::size_t q = 0; q < quadCount(); ++q) {
        while (nextRun < runs_.size() && runs_[nextRun].firstQuad <= q) texture = runs_[nextRun++].texture;
        if ((q < which.size() && which[q]) != marked) continue;
        out.useTexture(texture);
        out.vertices_.insert(out.vertices_.end(), vertices_.begin() + static_cast<std::ptrdiff_t>(q * 4),
                             vertices_.begin() + static_cast<std::ptrdiff_t>(q * 4 + 4));
    }
}

UiBatch::Box UiBatch::boxOf(std::size_t quad) const {
    Box b{vertices_[quad * 4].position, vertices_[quad * 4].position};
    for (std::size_t i = quad * 4 + 1; i < quad * 4 + 4; ++i) {
        b.min = glm::min(b.min, vertices_[i].position);
        b.max = glm::max(b.max, vertices_[i].position);
    }
    b.min -= 1.0f;
    b.max += 1.0f;
    return b;
}

ShapeKind UiBatch::drawnKind(std::size_t quad, std::uint32_t texture, const Box& box,
                             glm::vec2 viewport) const {
    const ShapeKind kind = kindOfQuad(quad);
    const UiVertex* v = &vertices_[quad * 4];
    // A solid fill samples the atlas's white texel, which is exactly one.
    if (kind == ShapeKind::Texel && texture == 0) {
        for (int i = 0; i < 4; ++i)
            if (v[i].uv != white_) return kind;
        return ShapeKind::Flat;
    }
    // A panel without shading, drawn where it was laid out (its local coordinates are its screen
    // position less its centre: no turn, no scale).
    if (kind != ShapeKind::Panel || v[0].param.w != 0.0f) return kind;
    const glm::vec2 centre = v[0].position - glm::vec2(v[0].shape);
    for (int i = 1; i < 4; ++i)
        if (glm::any(
                glm::greaterThan(glm::abs(v[i].position - glm::vec2(v[i].shape) - centre), glm::vec2(1e-3f))))
            return kind;
    // Inside its corners' reach and its soft edge, with a pixel to spare, a panel's coverage is
    // exactly one and its colour the quad's: if every pixel it reaches on screen lies there, it is
    // one flat colour.
    const float radius = v[0].param.y, softness = v[0].param.z;
    const glm::vec2 flatHalf = glm::vec2(v[0].shape.z, v[0].shape.w) - (radius + softness * 0.5f + 1.0f);
    const glm::vec2 from = glm::max(box.min, glm::vec2(0.0f)) - centre;
    const glm::vec2 to = glm::min(box.max, viewport) - centre;
    const glm::vec2 reach = glm::max(glm::abs(from), glm::abs(to));
    return reach.x <= flatHalf.x && reach.y <= flatHalf.y ? ShapeKind::Flat : kind;
}

}  // namespace kv::ui
