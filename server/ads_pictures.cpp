// The service's own creatives, drawn in code: a dusk sky over the track, and the game's vehicles
// or its reward wheel on it. No picture files to ship or to trust.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ads.h"

namespace kvs {
namespace {

struct Rgb {
    float r, g, b;
};

// The clamp lets callers pass a `t` beyond the ends; `backdrop` does so for the rows below its
// gradient.
Rgb mix(Rgb a, Rgb b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A picture held as float colours, row by row from the top. Shapes are painted one over another,
// so the order of `paint` calls decides what hides what.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h) {}
    int width() const { return w_; }
    int height() const { return h_; }
    // Coverage-blended paint; `inside` gives a signed distance in pixels (negative inside).
    template <class Distance>
    void paint(Rgb colour, Distance distance) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                // Distances are taken at the pixel's centre, hence the half.
                const float d = distance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                // Turns distance into a one-pixel soft edge: -0.5 or less covers the pixel fully,
                // 0 covers half of it, and 0.5 or more leaves it alone.
                const float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
                if (cover > 0) at(x, y) = mix(at(x, y), colour, cover);
            }
    }
    Rgb& at(int x, int y) { return px_[static_cast<std::size_t>(y) * w_ + x]; }
    std::string png() {
        std::vector<std::uint8_t> rgba(px_.size() * 4);
        for (std::size_t i = 0; i < px_.size(); ++i) {
            rgba[i * 4 + 0] = static_cast<std::uint8_t>(std::lround(std::clamp(px_[i].r, 0.0f, 1.0f) * 255));
            rgba[i * 4 + 1] = static_cast<std::uint8_t>(std::lround(std::clamp(px_[i].g, 0.0f, 1.0f) * 255));
            rgba[i * 4 + 2] = static_cast<std::uint8_t>(std::lround(std::clamp(px_[i].b, 0.0f, 1.0f) * 255));
            rgba[i * 4 + 3] = 255;
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(w_);
        image.height = static_cast<png_uint_32>(h_);
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        // The first call has no buffer and only reports the size needed; the second writes into a
        // buffer of that size. A row stride of 0 means tightly packed rows, as `rgba` is laid out.
        // A failure of either gives an empty result.
        if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
        std::string out(size, '\0');
        if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
        out.resize(size);
        return out;
    }

private:
    int w_, h_;
    std::vector<Rgb> px_;
};

// Signed distance to a rounded rectangle with centre (cx, cy) and half sizes hw and hh. With half
// sizes 10 and 5 and radius 2, a point 13 right of the centre has qx = 5 and qy = -3, so the
// result is 5 + 0 - 2 = 3 pixels outside; the centre itself gives 0 - 3 - 2 = -5.
float box(float x, float y, float cx, float cy, float hw, float hh, float radius) {
    const float qx = std::abs(x - cx) - hw + radius, qy = std::abs(y - cy) - hh + radius;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

float circle(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}

// Sky from warm at the top to deep blue at the horizon, and the track running to it.
void backdrop(Canvas& c) {
    const float w = static_cast<float>(c.width()), h = static_cast<float>(c.height());
    // Sets every pixel outright instead of blending, so this must come before any shape. The
    // gradient ends at 60% of the height, just below the horizon at 58%, and the rows under it
    // keep the deep blue beside the track.
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            c.at(x, y) = mix({0.95f, 0.62f, 0.45f}, {0.22f, 0.3f, 0.68f}, static_cast<float>(y) / (h * 0.6f));
    const float horizon = h * 0.58f;
    auto track = [&](float x, float y) {
        const float t = std::max(0.0f, (y - horizon) / (h - horizon));  // 0 at the horizon, 1 at the bottom
        // The half width grows from 4% of the picture's width at the horizon to 46% at the bottom:
        // in a 480-pixel picture, from 19.2 to 220.8.
        const float half = w * (0.04f + 0.42f * t);
        // The larger of two distances is the overlap of two shapes: below the horizon and within
        // the track's half width.
        return std::max(horizon - y, std::abs(x - w * 0.5f) - half);
    };
    c.paint({0.3f, 0.32f, 0.4f}, track);
    for (float side : {-1.0f, 1.0f})
        c.paint({0.2f, 0.85f, 1.0f}, [&](float x, float y) {
            const float t = std::max(0.0f, (y - horizon) / (h - horizon));
            // Each line follows one edge of the track by the same width formula, and its own half
            // thickness grows from 1 pixel at the horizon to 4 at the bottom.
            return std::max(horizon - y,
                            std::abs(x - (w * 0.5f + side * w * (0.04f + 0.42f * t))) - (1.0f + 3.0f * t));
        });
}

void rickshaw(Canvas& c) {
    const float w = static_cast<float>(c.width()), h = static_cast<float>(c.height());
    // Lengths are given for a picture 270 high and scaled by `s`. Horizontal ones use the same
    // factor, so a wide, low banner gets a smaller vehicle, not a stretched one.
    const float cx = w * 0.5f, base = h * 0.8f, s = h / 270.0f;
    c.paint({0.05f, 0.05f, 0.08f},
            [&](float x, float y) { return box(x, y, cx, base + 6 * s, 120 * s, 8 * s, 8 * s); });
    c.paint({0.12f, 0.35f, 0.9f},
            [&](float x, float y) { return box(x, y, cx, base - 40 * s, 110 * s, 40 * s, 18 * s); });
    c.paint({0.2f, 0.5f, 1.0f},
            [&](float x, float y) { return box(x, y, cx + 10 * s, base - 105 * s, 95 * s, 30 * s, 22 * s); });
    c.paint({0.75f, 0.9f, 1.0f},
            [&](float x, float y) { return box(x, y, cx - 50 * s, base - 100 * s, 30 * s, 18 * s, 6 * s); });
    // The wheels come last so that they cover the lower edge of the body, each with its lighter
    // hub over the dark tyre.
    for (float wx : {-80.0f, 0.0f, 80.0f}) {
        c.paint({0.08f, 0.08f, 0.1f},
                [&](float x, float y) { return circle(x, y, cx + wx * s, base, 22 * s); });
        c.paint({0.6f, 0.6f, 0.65f},
                [&](float x, float y) { return circle(x, y, cx + wx * s, base, 9 * s); });
    }
}

void wheel(Canvas& c) {
    const float w = static_cast<float>(c.width()), h = static_cast<float>(c.height());
    const float cx = w * 0.5f, cy = h * 0.48f, r = h * 0.38f;
    const Rgb sections[] = {{0.95f, 0.3f, 0.3f},  {1.0f, 0.8f, 0.2f},   {0.3f, 0.8f, 0.4f},
                            {0.25f, 0.55f, 1.0f}, {0.8f, 0.35f, 0.9f},  {1.0f, 0.55f, 0.2f},
                            {0.2f, 0.85f, 0.85f}, {0.95f, 0.95f, 0.95f}};
    // A gold disc 8 pixels larger than the sections; they cover all but its rim.
    c.paint({1.0f, 0.78f, 0.25f}, [&](float x, float y) { return circle(x, y, cx, cy, r + 8); });
    for (int i = 0; i < 8; ++i)
        c.paint(sections[i], [&](float x, float y) {
            const float a = std::atan2(y - cy, x - cx) + 3.14159265f;  // 0 .. 2 pi
            // Eight equal sections, counted clockwise from the left since y grows downwards:
            // straight up is a quarter turn, section 2. An angle of exactly a full turn would give
            // 8, which `min` brings back to 7.
            const int section = std::min(7, static_cast<int>(a / (2 * 3.14159265f) * 8));
            // A pixel of another section gets distance 1, which means no paint.
            return section == i ? circle(x, y, cx, cy, r) : 1.0f;
        });
    c.paint({0.15f, 0.15f, 0.2f}, [&](float x, float y) { return circle(x, y, cx, cy, r * 0.16f); });
    // The pointer above the wheel.
    c.paint({1.0f, 1.0f, 1.0f}, [&](float x, float y) {
        const float top = cy - r - 14;
        if (y < top - 16 || y > top + 14) return 1.0f;
        // A triangle pointing down: its half width is 15 at the upper edge, top - 16, and shrinks
        // to 0 at top + 14, which is the upper edge of the sections.
        return std::abs(x - cx) - (top + 14 - y) * 0.5f;
    });
}

void racer(Canvas& c) {
    const float w = static_cast<float>(c.width()), h = static_cast<float>(c.height());
    const float cx = w * 0.5f, base = h * 0.8f, s = h / 270.0f;
    // Subtracting 6 * s from the distance grows the shape by that much on every side, to half
    // sizes of 121 by 12 at scale 1. The body drawn next hides its upper part, leaving a bright
    // strip below.
    c.paint({0.3f, 1.0f, 0.9f},
            [&](float x, float y) { return box(x, y, cx, base + 4 * s, 115 * s, 6 * s, 6 * s) - 6 * s; });
    c.paint({0.95f, 0.35f, 0.2f},
            [&](float x, float y) { return box(x, y, cx, base - 30 * s, 120 * s, 30 * s, 14 * s); });
    c.paint({0.2f, 0.6f, 0.95f},
            [&](float x, float y) { return box(x, y, cx - 10 * s, base - 72 * s, 60 * s, 18 * s, 14 * s); });
    for (float wx : {-90.0f, 90.0f})
        c.paint({0.15f, 0.15f, 0.18f},
                [&](float x, float y) { return box(x, y, cx + wx * s, base + 2 * s, 24 * s, 7 * s, 7 * s); });
}

}  // namespace

std::string adPicturePng(const std::string& picture, int width, int height) {
    void (*draw)(Canvas&) = picture == "rickshaw" ? rickshaw
                            : picture == "wheel"  ? wheel
                            : picture == "racer"  ? racer
                                                  : nullptr;
    // The empty result for an unknown name is also what the config reader uses to refuse a
    // campaign's picture.
    if (!draw || width < 1 || height < 1) return {};
    Canvas c(width, height);
    backdrop(c);
    draw(c);
    return c.png();
}

}  // namespace kvs
