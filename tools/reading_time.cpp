/*
 * Measures how much of a hazard shows on the screen and since when enough of it has. screenSpan
 * projects the hazard's vertices, crest projects the track in front of it, and seenHeight cuts the
 * span by that crest. The caller compares the height with its threshold and hands the verdict to
 * ReadingClock, the one part that keeps state between frames.
 */
#include "reading_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/scene_object.h"
#include "platform/render/render.h"

namespace kv::reading {

namespace {

// Starts inside out, so the first projected vertex sets all four bounds.
struct Extent {
    float bottom = std::numeric_limits<float>::infinity();
    float top = -std::numeric_limits<float>::infinity();
    float left = std::numeric_limits<float>::infinity();
    float right = -std::numeric_limits<float>::infinity();
    bool any = false;
};

void addRenderers(const EyeView& eye, const GameObject& object, Extent& e) {
    if (!object.activeInHierarchy()) return;
    for (const auto& c : object.components()) {
        const auto* r = dynamic_cast<const Renderer*>(c.get());
        if (!r || !r->enabled() || !r->mesh) continue;
        const float bend = rendererBend(*r);
        const glm::mat4 model = object.localToWorld();
        for (const Vertex& v : r->mesh->vertices) {
            const glm::vec4 clip = eye.clip(glm::vec3(model * glm::vec4(v.position, 1.0f)), bend);
            if (clip.w <= eye.nearClip) continue;  // behind the eye or on its near plane
            const float x = clip.x / clip.w, y = clip.y / clip.w;
            e.bottom = std::min(e.bottom, y);
            e.top = std::max(e.top, y);
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.any = true;
        }
    }
    for (const GameObject* child : object.children()) addRenderers(eye, *child, e);
}

}  // namespace

std::optional<Span> screenSpan(const EyeView& eye, const GameObject& hazard) {
    Extent e;
    addRenderers(eye, hazard, e);
    // Spans above or below the screen still pass here; seenHeight cuts them to 0.
    if (!e.any || e.right < -1 || e.left > 1) return std::nullopt;
    return Span{e.bottom, e.top};
}

float crest(const EyeView& eye, float x, float trackY, float bend, float from, float to,
            const std::function<bool(float)>& ground, float step) {
    float highest = -std::numeric_limits<float>::infinity();
    // step must be above 0 or the loop never ends; `to` itself is not sampled.
    for (float z = from; z < to; z += step) {
        if (!ground(z)) continue;
        const glm::vec4 clip = eye.clip({x, trackY, z}, bend);
        if (clip.w <= eye.nearClip) continue;
        highest = std::max(highest, clip.y / clip.w);
    }
    return highest;
}

float seenHeight(Span span, float crestY) {
    // A span of -0.2 to 0.3 behind a crest at 0.1 shows 0.2; a crest at 0.4 gives -0.1, raised to
    // 0.
    const float bottom = std::max({span.bottom, crestY, -1.0f});
    const float top = std::min(span.top, 1.0f);
    return std::max(top - bottom, 0.0f);
}

void ReadingClock::see(Key key, bool readable, double now) {
    // Adds an empty entry on first sight; later readable frames keep the earliest time, and one
    // unreadable frame restarts the count.
    std::optional<double>& since = since_[key];
    if (!readable)
        since.reset();
    else if (!since)
        since = now;
}

double ReadingClock::arrive(Key key, double now) {
    const auto it = since_.find(key);
    if (it == since_.end()) return 0;
    const double time = it->second ? now - *it->second : 0.0;
    since_.erase(it);
    return time;
}

}  // namespace kv::reading
