/*
 * Renders glyphs on demand into one RGBA atlas in memory and lays text out as quads that point
 * into it. measure and appendText ask face for a size and weight, then glyph for each character;
 * glyph draws it on first use, gets room from allocate and marks the rows it changed. All sizes
 * share the shelf position, the dirty rows and the counters. Growing keeps earlier quads valid,
 * while starting over empties the glyphs of every face, so a caller must lay its text out again
 * once `generation_` moves.
 */
#include "platform/ui/ui_font.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <unordered_map>

#include "platform/core/log.h"

namespace kv::ui {

namespace {

// Opening a face per pixel size keeps glyphs crisp at every window size; a window dragged through
// many sizes would pile faces up, so past this many the atlas starts over.
constexpr std::size_t maxFaces = 24;
// The top-left corner of the atlas is white: solid shapes sample it.
constexpr int whiteBlock = 4;

// Opens at the end so that tellg gives the size. An empty file, a failed tellg (-1) and a short
// read all return false.
bool readFile(const std::string& path, std::vector<std::uint8_t>& out) {
    // In one read: a font is most of a megabyte, and a byte at a time cost milliseconds at start.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return false;
    const std::streamoff size = f.tellg();
    if (size <= 0) return false;
    out.resize(static_cast<std::size_t>(size));
    f.seekg(0);
    return static_cast<bool>(f.read(reinterpret_cast<char*>(out.data()), size));
}

// Separable passes over a w x h float image; `tmp` has the same size.
void maxFilter(std::vector<float>& img, std::vector<float>& tmp, int w, int h, int r) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Grows bright areas by `r` pixels each way, rows first and then columns: with r = 1 a
            // single lit pixel becomes a 3 x 3 square. The window is clipped to the image.
            float m = 0;
            for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k)
                m = std::max(m, img[y * w + k]);
            tmp[y * w + x] = m;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float m = 0;
            for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k)
                m = std::max(m, tmp[k * w + x]);
            img[y * w + x] = m;
        }
}

void boxBlur(std::vector<float>& img, std::vector<float>& tmp, int w, int h, int r) {
    // The divisor stays 2r + 1 at the borders too, so pixels beyond the image count as zero and
    // the blur fades out there. With r = 1 a lone pixel of 1 turns into nine of 1/9.
    const float norm = 1.0f / static_cast<float>(2 * r + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int k = x - r; k <= x + r; ++k)
                if (k >= 0 && k < w) s += img[y * w + k];
            tmp[y * w + x] = s * norm;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int k = y - r; k <= y + r; ++k)
                if (k >= 0 && k < h) s += tmp[k * w + x];
            img[y * w + x] = s * norm;
        }
}

}  // namespace

struct GlyphAtlas::Glyph {
    std::int16_t x = 0, y = 0, w = 0, h = 0;  // atlas texels, halo margin included; w 0: nothing to draw
    std::int16_t left = 0, top = 0;           // quad corner from the pen position and the line's top (down)
    std::int16_t advance = 0;
    bool ready = false;
};

// One open font at one pixel size and weight, with the glyphs drawn from it so far. It owns the
// font and closes it, hence no copying.
struct GlyphAtlas::Face {
    int pixelSize = 0;
    bool bold = false;
    TTF_Font* font = nullptr;
    int height = 0, lineSkip = 0;
    // The halo: coverage grown by `grow`, blurred twice by `blur`, lowered by `drop` pixels; `margin`
    // holds all of it around the glyph.
    int grow = 1, blur = 1, drop = 1, margin = 4;
    std::array<Glyph, 128> ascii{};
    std::unordered_map<char32_t, Glyph> other;

    Face() = default;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    ~Face() {
        if (font) TTF_CloseFont(font);
    }
    // Makes an empty entry for a character not seen before. References into `other` survive later
    // insertions but not forget(), so a Glyph reference must not be kept across anything that can
    // start the atlas over.
    Glyph& slot(char32_t ch) { return ch < ascii.size() ? ascii[ch] : other[ch]; }
    void forget() {
        ascii.fill(Glyph{});
        other.clear();
    }
};

// Needs i < text.size(), and moves `i` by at least one byte, so loops over a text end even on bad
// input. Example: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    constexpr char32_t bad = 0xFFFD;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i++);
    if (b0 < 0x80) return b0;
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0)
        extra = 1, cp = b0 & 0x1F;
    else if ((b0 & 0xF0) == 0xE0)
        extra = 2, cp = b0 & 0x0F;
    else if ((b0 & 0xF8) == 0xF0)
        extra = 3, cp = b0 & 0x07;
    else
        return bad;
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks a sequence is not consumed; the next call decodes it as a start of
        // its own, so a cut-off character does not swallow the one after it.
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return bad;
        cp = cp << 6 | (byte(i++) & 0x3F);
    }
    return cp > 0x10FFFF ? bad : cp;
}

std::unique_ptr<GlyphAtlas> GlyphAtlas::create(const std::string& regularFile, const std::string& boldFile,
                                               std::string& error) {
    std::unique_ptr<GlyphAtlas> atlas(new GlyphAtlas());
    if (!readFile(regularFile, atlas->fontData_[0]) || !readFile(boldFile, atlas->fontData_[1])) {
        error = "cannot read the UI font " + regularFile + " or " + boldFile +
                " (Debian package fonts-dejavu-core)";
        return nullptr;
    }
    if (TTF_Init() != 0) {
        error = std::string("cannot start the font renderer: ") + TTF_GetError();
        return nullptr;
    }
    // Set only after TTF_Init has succeeded: the destructor reads a nonzero size as a font
    // renderer it has to shut down.
    atlas->size_ = initialSize;
    atlas->startOver();
    // startOver has just counted up, but nothing has been laid out yet, so the count begins at 0.
    atlas->generation_ = 0;
    // A first face proves the files are fonts.
    for (bool bold : {false, true}) {
        Face& f = atlas->face(28, bold);
        if (!f.font) {
            error = std::string("cannot open the UI font: ") + TTF_GetError();
            return nullptr;
        }
    }
    return atlas;
}

GlyphAtlas::~GlyphAtlas() {
    if (size_ == 0) return;  // never started the font renderer
    // The fonts have to be closed before TTF_Quit, so the faces go first rather than with the
    // other members.
    faces_.clear();
    TTF_Quit();
}

// Keeps a single span, with first == last meaning empty. Marking 10 to 20 and then 40 to 50 leaves
// 10 to 50, so untouched rows between are uploaded too.
void GlyphAtlas::markDirty(int y0, int y1) {
    if (dirtyFirst_ == dirtyLast_) {
        dirtyFirst_ = y0, dirtyLast_ = y1;
    } else {
        dirtyFirst_ = std::min(dirtyFirst_, y0), dirtyLast_ = std::max(dirtyLast_, y1);
    }
}

glm::ivec2 GlyphAtlas::takeDirtyRows() {
    const glm::ivec2 rows{dirtyFirst_, dirtyLast_};
    dirtyFirst_ = dirtyLast_ = 0;
    return rows;
}

GlyphAtlas::Pixels GlyphAtlas::zeroedPixels(int size) {
    // The cast comes first so the product is computed in size_t. An atlas of 1024 takes 4 MiB, one
    // of 4096 takes 64 MiB.
    void* p = std::calloc(static_cast<std::size_t>(size) * size * 4, 1);
    if (!p) throw std::bad_alloc();
    return {static_cast<std::uint8_t*>(p), &std::free};
}

// Replaces the pixels and forgets every glyph, but leaves the faces and their fonts open, so a
// Face reference stays good across this call.
void GlyphAtlas::startOver() {
    pixels_ = zeroedPixels(size_);
    for (int y = 0; y < whiteBlock; ++y)
        std::memset(pixels_.get() + static_cast<std::size_t>(y) * size_ * 4, 0xFF, whiteBlock * 4);
    // The first shelf begins right of the white block, with one empty column and row around it so
    // that filtering does not blend glyphs into the white.
    shelfX_ = whiteBlock + 1;
    shelfY_ = 0;
    shelfHeight_ = whiteBlock + 1;
    for (auto& f : faces_) f->forget();
    ++generation_;
    ++sizeVersion_;
    // Older dirty rows belonged to the buffer just replaced, so they are dropped before the new
    // ones are marked.
    dirtyFirst_ = dirtyLast_ = 0;
    markDirty(0, shelfHeight_);  // the white block and the empty row under it
}

// Fills shelves from left to right and stacks them downwards, each as high as its tallest entry.
// At size 1024 with shelfX_ at 1000, a width of 40 does not fit and opens a new shelf under the
// current one. When the height runs out the atlas doubles and the loop tries again; false comes
// back only at the largest size.
bool GlyphAtlas::allocate(int w, int h, int& x, int& y) {
    for (;;) {
        if (w <= size_ && h <= size_) {
            if (shelfX_ + w > size_) shelfY_ += shelfHeight_, shelfX_ = 0, shelfHeight_ = 0;
            if (shelfY_ + h <= size_) {
                x = shelfX_, y = shelfY_;
                shelfX_ += w;
                shelfHeight_ = std::max(shelfHeight_, h);
                return true;
            }
        }
        if (size_ >= largestSize) return false;
        // Grow: the old texels keep their places in the top-left corner, so laid-out quads stay good.
        const int old = size_;
        const int used = std::min(shelfY_ + shelfHeight_, old);  // the rows glyphs have reached
        size_ *= 2;
        auto grown = zeroedPixels(size_);
        for (int row = 0; row < used; ++row)
            std::memcpy(grown.get() + static_cast<std::size_t>(row) * size_ * 4,
                        pixels_.get() + static_cast<std::size_t>(row) * old * 4,
                        static_cast<std::size_t>(old) * 4);
        pixels_ = std::move(grown);
        ++sizeVersion_;
        // The size change means a new texture, so all rows in use must be uploaded again, not just
        // those of the latest glyph.
        markDirty(0, used);
        log::info("ui: glyph atlas grown to " + std::to_string(size_) + " pixels");
    }
}

// Finds or opens the face for a size, clamped to 4 to 400. Opening one when the list is full
// destroys all faces, so a Face reference stays valid only while the same size and weight is asked
// for.
GlyphAtlas::Face& GlyphAtlas::face(int pixelSize, bool bold) {
    pixelSize = std::clamp(pixelSize, 4, 400);
    for (auto& f : faces_)
        if (f->pixelSize == pixelSize && f->bold == bold) return *f;
    if (faces_.size() >= maxFaces) {
        log::info("ui: " + std::to_string(maxFaces) + " text sizes in use; glyph atlas started over");
        faces_.clear();
        startOver();
    }
    auto f = std::make_unique<Face>();
    f->pixelSize = pixelSize;
    f->bold = bold;
    const auto& data = fontData_[bold ? 1 : 0];
    // The stream reads straight from `fontData_` without copying it, so those bytes must stay in
    // place while the font is open. The 1 passed to TTF_OpenFontRW hands the stream over to
    // SDL_ttf to free.
    SDL_RWops* rw = SDL_RWFromConstMem(data.data(), static_cast<int>(data.size()));
    f->font = rw ? TTF_OpenFontRW(rw, 1, pixelSize) : nullptr;
    if (f->font) {
        TTF_SetFontHinting(f->font, TTF_HINTING_LIGHT);
        f->height = TTF_FontHeight(f->font);
        f->lineSkip = TTF_FontLineSkip(f->font);
    } else {
        // The face is still added, with a null font, so later requests find it and do not try or
        // log again. Its glyphs stay empty and its text measures zero.
        log::error(std::string("ui: cannot open the font at size ") + std::to_string(pixelSize) + ": " +
                   TTF_GetError());
    }
    const auto px = static_cast<float>(pixelSize);
    f->grow = std::max(1, static_cast<int>(std::lround(px * 0.045f)));
    f->blur = std::max(1, static_cast<int>(std::lround(px * 0.04f)));
    f->drop = std::max(1, static_cast<int>(std::lround(px * 0.035f)));
    // Room for everything the halo can reach, plus one pixel. At size 28 grow, blur and drop are
    // each 1, giving 1 + 2 + 1 + 1 = 5; at 200 they are 9, 8 and 7, giving 33.
    f->margin = f->grow + 2 * f->blur + f->drop + 1;
    faces_.push_back(std::move(f));
    return *faces_.back();
}

// Returns the cached glyph or draws it now. The call may grow the atlas or start it over, so
// callers use the reference before asking for another glyph.
const GlyphAtlas::Glyph& GlyphAtlas::glyph(Face& f, char32_t ch) {
    Glyph& g = f.slot(ch);
    if (g.ready || !f.font) return g;
    // Set before drawing, so a glyph that fails to render is not tried again each frame; it keeps
    // its advance and has no quad.
    g.ready = true;
    if (ch < 0x20) return g;  // control characters take no room
    if (!TTF_GlyphIsProvided32(f.font, ch)) {
        // Copied, then stored afresh: making '?' may have started the atlas over and emptied `g`'s map.
        const Glyph stand = glyph(f, U'?');
        Glyph& slot = f.slot(ch);
        slot = stand;
        return slot;
    }
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    TTF_GlyphMetrics32(f.font, ch, &minx, &maxx, &miny, &maxy, &advance);
    g.advance = static_cast<std::int16_t>(advance);
    SDL_Surface* rendered = TTF_RenderGlyph32_Blended(f.font, ch, SDL_Color{255, 255, 255, 255});
    if (!rendered) return g;
    SDL_Surface* s = rendered->format->format == SDL_PIXELFORMAT_ARGB8888
                         ? rendered
                         : SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!s) {
        SDL_FreeSurface(rendered);
        return g;
    }
    SDL_LockSurface(s);
    auto alphaAt = [s](int x, int y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) +
                                                                 static_cast<std::ptrdiff_t>(y) * s->pitch);
        return static_cast<float>(row[x] >> 24) / 255.0f;
    };
    // The ink's bounding box: only it goes into the atlas.
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (alphaAt(x, y) > 0.0f)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    // A glyph without ink, such as a space, takes no atlas room and keeps only its advance.
    if (x1 >= 0) {
        const int m = f.margin;
        const int w = x1 - x0 + 1 + 2 * m, h = y1 - y0 + 1 + 2 * m;
        auto& cover = scratch_[0];
        auto& halo = scratch_[1];
        auto& tmp = scratch_[2];
        cover.assign(static_cast<std::size_t>(w) * h, 0.0f);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) cover[(y - y0 + m) * w + (x - x0 + m)] = alphaAt(x, y);
        halo = cover;
        // Old contents do no harm: each filter's first pass writes all of `tmp` before the second
        // reads it.
        tmp.resize(cover.size());
        maxFilter(halo, tmp, w, h, f.grow);
        boxBlur(halo, tmp, w, h, f.blur);
        boxBlur(halo, tmp, w, h, f.blur);
        int ax = 0, ay = 0;
        // The extra column and row stay zero, so filtering at a quad's right and bottom edges does
        // not pick up a neighbouring glyph.
        if (allocate(w + 1, h + 1, ax, ay)) {
            for (int y = 0; y < h; ++y) {
                std::uint8_t* out = pixels_.get() + (static_cast<std::size_t>(ay + y) * size_ + ax) * 4;
                for (int x = 0; x < w; ++x, out += 4) {
                    // Reading `drop` rows higher is what lowers the halo in the red channel; the
                    // first rows have nothing above them and get 0.
                    const float shade = y >= f.drop ? halo[(y - f.drop) * w + x] : 0.0f;
                    out[0] = static_cast<std::uint8_t>(std::clamp(shade, 0.0f, 1.0f) * 255.0f + 0.5f);
                    out[1] = out[2] = 0xFF;
                    out[3] = static_cast<std::uint8_t>(cover[y * w + x] * 255.0f + 0.5f);
                }
            }
            markDirty(ay, std::min(ay + h + 1, size_));  // with the empty row under it, which filtering reads
            // The surface's left edge is the pen position, unless the glyph reaches left of the
            // pen, in which case the surface starts there.
            const int penInSurface = std::max(0, -minx);
            g.x = static_cast<std::int16_t>(ax), g.y = static_cast<std::int16_t>(ay);
            g.w = static_cast<std::int16_t>(w), g.h = static_cast<std::int16_t>(h);
            // Steps back from the ink to the quad's corner. With minx = -2, x0 = 0 and a margin of
            // 5, left is -7: the quad starts 7 pixels before the pen and its ink 2 before.
            g.left = static_cast<std::int16_t>(x0 - penInSurface - m);
            g.top = static_cast<std::int16_t>(y0 - m);
        } else {
            // Only when the largest atlas cannot take one more glyph: start over; the next frame
            // lays its text out again.
            log::warning("ui: glyph atlas full; starting it over");
            SDL_UnlockSurface(s);
            if (s != rendered) SDL_FreeSurface(s);
            SDL_FreeSurface(rendered);
            startOver();
            // Looked up afresh because startOver has emptied the slots. This entry is blank and
            // not ready, so the next request draws the glyph.
            return f.slot(ch);
        }
    }
    SDL_UnlockSurface(s);
    if (s != rendered) SDL_FreeSurface(s);
    SDL_FreeSurface(rendered);
    return g;
}

// Draws any glyph still missing, so measuring can change the atlas. Empty text is one line high
// with no width, and a trailing '\n' adds a line. Kerning does not carry across a line break.
glm::vec2 GlyphAtlas::measure(std::string_view text, int pixelSize, bool bold) {
    Face& f = face(pixelSize, bold);
    float widest = 0;
    int lines = 1;
    int pen = 0;
    char32_t prev = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t ch = nextCodePoint(text, i);
        if (ch == U'\n') {
            widest = std::max(widest, static_cast<float>(pen));
            pen = 0, prev = 0, ++lines;
            continue;
        }
        if (prev && f.font) pen += TTF_GetFontKerningSizeGlyphs32(f.font, prev, ch);
        pen += glyph(f, ch).advance;
        prev = ch;
    }
    widest = std::max(widest, static_cast<float>(pen));
    return {widest, static_cast<float>(f.height + (lines - 1) * f.lineSkip)};
}

void GlyphAtlas::appendText(UiBatch& batch, std::string_view text, const TextStyle& style,
                            const glm::vec4& rect, glm::vec2 align) {
    if (text.empty() || style.color.a <= 0.0f) return;
    const glm::vec2 block = measure(text, style.pixelSize, style.bold);
    // measure has just used this face, so the lookup finds it; the calls in the loop ask for the
    // same one, which keeps `f` valid.
    Face& f = face(style.pixelSize, style.bold);
    if (!f.font) return;
    // The y axis points up here, so this is the block's upper edge. For a rect at y 100, 50 high,
    // with a block of 30 and align 0.5, it is 100 + 10 + 30 = 140.
    const float top = rect.y + align.y * (rect.w - block.y) + block.y;
    std::size_t lineStart = 0;
    int line = 0;
    // `<=` lets a trailing '\n' yield its empty last line, matching measure; after the last line
    // lineStart is size + 1 and the loop ends.
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view part = text.substr(lineStart, lineEnd - lineStart);
        // Each line is aligned by its own width, not by that of the widest.
        const float width = measure(part, style.pixelSize, style.bold).x;
        // Whole pixels: glyphs then map texel for pixel and stay sharp.
        const float lineTop = std::round(top - static_cast<float>(line * f.lineSkip));
        float pen = std::round(rect.x + align.x * (rect.z - width));
        char32_t prev = 0;
        for (std::size_t i = 0; i < part.size();) {
            const char32_t ch = nextCodePoint(part, i);
            if (prev) pen += static_cast<float>(TTF_GetFontKerningSizeGlyphs32(f.font, prev, ch));
            prev = ch;
            const Glyph& g = glyph(f, ch);
            if (g.w > 0) {
                const float x = pen + g.left;
                const float yTop = lineTop - g.top;
                batch.glyph({x, yTop - g.h, g.w, g.h}, {g.x, g.y, g.w, g.h}, style.color, style.shadow);
            }
            pen += g.advance;
        }
        lineStart = lineEnd + 1;
        ++line;
    }
}

}  // namespace kv::ui
