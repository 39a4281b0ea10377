#pragma once
// Private to the UI module: glyphs rendered once through SDL2_ttf into one RGBA atlas, and text laid
// out from them as quads.
//
// Each glyph is kept per (pixel size, bold) with its coverage in the alpha channel and a blurred,
// slightly lowered copy of it in the red channel: the shader draws the dark halo that keeps text
// readable over a bright sky or a dark tunnel from that same texel, so a shadowed glyph costs one
// quad. A label whose text changes every frame (the distance) costs only its quads.
//
// The atlas lives in memory; the renderer uploads the rows that changed. When it fills up it grows
// (old texel positions stay valid); past its largest size it starts over, and `generation` tells
// the caller that quads laid out before are stale.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "platform/ui/ui_batch.h"

namespace kv::ui {

struct TextStyle {
    int pixelSize = 28;
    bool bold = false;
    glm::vec4 color{1.0f};
    float shadow = 0.85f;  // strength of the dark halo; 0 for none
};

class GlyphAtlas {
public:
    static constexpr int initialSize = 1024;
    static constexpr int largestSize = 4096;

    // Loads the regular and bold font files. Null and a reason on failure.
    static std::unique_ptr<GlyphAtlas> create(const std::string& regularFile, const std::string& boldFile,
                                              std::string& error);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // Width of the widest line and height of the block, in pixels.
    glm::vec2 measure(std::string_view text, int pixelSize, bool bold);
    // Lays the text out inside `rect` (x, y, width, height in pixels): `align` 0 puts it at the
    // rect's left (bottom), 1 at its right (top), 0.5 in the middle. Lines break at '\n'.
    void appendText(UiBatch& batch, std::string_view text, const TextStyle& style, const glm::vec4& rect,
                    glm::vec2 align);

    int size() const { return size_; }
    const std::uint8_t* pixels() const { return pixels_.get(); }
    glm::vec2 whiteTexel() const { return {1.5f, 1.5f}; }
    // Rows [first, last) changed since the last call; first == last when none did. Rows below every
    // glyph placed so far are never drawn from and are only zero here, so after the atlas starts over
    // or grows they are not among them: a new texture needs only the rows reported.
    glm::ivec2 takeDirtyRows();
    // Bumped whenever the atlas starts over (and so whenever texel positions change).
    int generation() const { return generation_; }
    // Bumped whenever the atlas grows or starts over: the texture must be made anew.
    int sizeVersion() const { return sizeVersion_; }

    struct Face;

private:
    GlyphAtlas() = default;
    Face& face(int pixelSize, bool bold);
    struct Glyph;
    const Glyph& glyph(Face& f, char32_t ch);
    bool allocate(int w, int h, int& x, int& y);
    void startOver();
    void markDirty(int y0, int y1);
    using Pixels = std::unique_ptr<std::uint8_t, void (*)(void*)>;  // from calloc, freed with free
    static Pixels zeroedPixels(int size);

    std::vector<std::uint8_t> fontData_[2];  // the files' bytes: faces of any size open from them
    std::vector<std::unique_ptr<Face>> faces_;
    // Calloc'ed: the pages of rows no glyph has reached yet are never touched (a 1024-pixel atlas is
    // 4 MB, and zeroing and copying all of it was a few milliseconds of the first frame).
    Pixels pixels_{nullptr, &std::free};
    std::vector<float> scratch_[3];  // a glyph's coverage, halo and a pass buffer while they are made
    int size_ = 0;
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
    int dirtyFirst_ = 0, dirtyLast_ = 0;
    int generation_ = 0;
    int sizeVersion_ = 0;
};

// Decodes one UTF-8 code point at `i` and moves past it; bad bytes read as U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& i);

}  // namespace kv::ui
