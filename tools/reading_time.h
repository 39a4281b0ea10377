#pragma once
// How long a hazard can be read before it reaches the vehicle: the time from when it stands at least
// 40 px tall on a 720 px tall screen (the same share of any other screen's height), seen through the
// run's camera with the curved world's bend as it is drawn, and not hidden behind the track's crest,
// to when it reaches the vehicle. The report (reading_time_report.cpp) plays runs and feeds these.
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "platform/render/eye_view.h"

namespace kv {
class GameObject;
}

namespace kv::reading {

// 40 px of 720, in the screen's -1..1 units (2 is the screen's height).
inline constexpr float readableHeight = 2.0f * 40.0f / 720.0f;

// How far down and up a hazard's drawn parts reach on the screen, in -1..1 units from the bottom.
struct Span {
    float bottom = 0, top = 0;
};

// Where the renderers of `hazard` and its active children land on the screen, each vertex bent as
// its renderer's bend bends it. None when nothing of it lies in front of the eye or all of it lies
// off the screen's sides.
std::optional<Span> screenSpan(const EyeView& eye, const GameObject& hazard);

// The highest the track's top (at height trackY, bent by `bend`) reaches on the screen seen along x
// between z `from` and `to`, where `ground` says there is track: whatever lies beyond and below it
// is hidden. -infinity when no track there is in front of the eye.
float crest(const EyeView& eye, float x, float trackY, float bend, float from, float to,
            const std::function<bool(float z)>& ground, float step = 0.5f);

// How tall the part of a span that shows is: above the crest and on the screen.
float seenHeight(Span span, float crestY);

// Follows hazards frame by frame: since when each one has been readable without a break, and, when
// it reaches the vehicle, for how long it was.
class ReadingClock {
public:
    using Key = std::pair<const void*, long>;  // the hazard's object and which laying out of it
    // This frame, at time `now`, the hazard is readable or not.
    void see(Key key, bool readable, double now);
    // The hazard reached the vehicle at `now`: how long it had been readable then (0 if it was not
    // readable in the last frame it was seen). Forgets it.
    double arrive(Key key, double now);
    std::size_t following() const { return since_.size(); }

private:
    std::map<Key, std::optional<double>> since_;
};

}  // namespace kv::reading
