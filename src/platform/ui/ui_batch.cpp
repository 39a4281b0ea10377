#include "platform/ui/ui_batch.h"

#include <algorithm>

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
    if (color.a <= 0.0f || rect.z <= 0.0f || rect.w <= 0.0f) return;
    // The quad reaches `margin` beyond the shape so its smoothed edge is not cut off.
    const glm::vec2 half{rect.z * 0.5f, rect.w * 0.5f};
    const glm::vec2 centre{rect.x + half.x, rect.y + half.y};
    const glm::vec2 reach = half + margin;
    const std::uint32_t c = packColor(color);
    const glm::vec2 corners[4] = {
        {-reach.x, -reach.y}, {reach.x, -reach.y}, {reach.x, reach.y}, {-reach.x, reach.y}};
    for (const glm::vec2& local : corners)
        vertices_.push_back({centre + local, white_, c, {local.x, local.y, half.x, half.y}, param});
}

void UiBatch::panel(const glm::vec4& rect, float radius, const glm::vec4& color, float softness,
                    float gradient) {
    const float r = std::clamp(radius, 0.0f, std::min(rect.z, rect.w) * 0.5f);
    const float soft = std::max(softness, 1.0f);
    shapeQuad(rect, soft + 1.0f, color, {kindOf(ShapeKind::Panel), r, soft, gradient});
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
    shapeQuad(rect, 1.0f, color,
              {kindOf(ShapeKind::Sector), std::clamp(share, 0.0f, 1.0f) * 3.14159265f, 0.0f, 0.0f});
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

}  // namespace kv::ui
