/*
 * Turns touches, keys and typed text into state the game polls, and passes them on to up to two
 * sets of observers. beginFrame clears what lasted one frame; the feeding calls then change the
 * state until the next beginFrame. What the game sees of a touch and what tap counting needs sit
 * in two parallel vectors, so an insertion or removal must hit both at the same index. The last
 * tap's end, place and count outlive its touch, to number quick taps.
 */
#include "platform/input/input.h"

#include <algorithm>

namespace kv {

Input& Input::current() {
    static Input input;
    return input;
}

// Skips finished touches, which stay listed until the next beginFrame: a finger that lifts and
// lands again within a frame has two entries. The pointer goes stale when touches_ grows or
// shrinks.
Touch* Input::find(int fingerId) {
    for (auto& t : touches_)
        if (t.fingerId == fingerId && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Cancelled)
            return &t;
    return nullptr;
}

void Input::beginFrame(double realTime) {
    now_ = realTime;
    physicalKey_ = padButton_ = -1;
    // Backwards, so an erase shifts only entries already checked.
    for (std::size_t i = touches_.size(); i-- > 0;) {
        if (touches_[i].phase == TouchPhase::Ended || touches_[i].phase == TouchPhase::Cancelled) {
            touches_.erase(touches_.begin() + static_cast<std::ptrdiff_t>(i));
            tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (auto& t : touches_) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = glm::vec2(0.0f);
    }
    for (auto& k : keys_) k.downThisFrame = false;
    scroll_ = 0;
    typed_.clear();
}

void Input::typeText(std::string_view utf8) {
    typed_ += utf8;
    if (textObserver_) textObserver_(std::string(utf8));
    if (runTextObserver_) runTextObserver_(std::string(utf8));
}

void Input::touchDown(int fingerId, glm::vec2 pixels, TouchSource source) {
    if (find(fingerId)) touchUp(fingerId, true);
    notify(EventKind::TouchDown, fingerId, pixels, Key::Space);
    const bool fromKey = source == TouchSource::Key;
    const float slop = tapSlopFraction * screen_.x;
    // On a 1280-pixel-wide screen the slop is 51.2 pixels: a touch 40 pixels from a single tap
    // that ended 0.2 s ago gets count 2.
    int count = 1;
    if (!fromKey && now_ - lastTapEnd_ <= tapInterval && glm::distance(pixels, lastTapPosition_) <= slop)
        count = lastTapCount_ + 1;
    touches_.push_back({fingerId, pixels, glm::vec2(0.0f), TouchPhase::Began, count});
    tracks_.push_back({now_, pixels, 0.0f, fromKey});
}

void Input::touchMove(int fingerId, glm::vec2 pixels) {
    Touch* t = find(fingerId);
    if (!t) return;
    notify(EventKind::TouchMove, fingerId, pixels, Key::Space);
    const std::size_t i = static_cast<std::size_t>(t - touches_.data());
    // Adds up over the frame: moves from x 100 to 110 to 125 leave a delta of 25.
    t->deltaPosition += pixels - t->position;
    t->position = pixels;
    // A touch that began this frame stays "began" until the next frame: the game sees its start.
    if (t->phase != TouchPhase::Began && t->deltaPosition != glm::vec2(0.0f)) t->phase = TouchPhase::Moved;
    // The farthest point counts, not the last: a finger that strays and comes back is no tap.
    tracks_[i].maxDistance =
        std::max(tracks_[i].maxDistance, glm::distance(pixels, tracks_[i].startPosition));
}

void Input::touchUp(int fingerId, bool cancelled) {
    Touch* t = find(fingerId);
    if (!t) return;
    notify(EventKind::TouchUp, fingerId, t->position, Key::Space);
    const std::size_t i = static_cast<std::size_t>(t - touches_.data());
    t->phase = cancelled ? TouchPhase::Cancelled : TouchPhase::Ended;
    if (tracks_[i].fromKey) return;
    const bool tap = !cancelled && now_ - tracks_[i].beganAt <= tapMaxDuration &&
                     tracks_[i].maxDistance <= tapSlopFraction * screen_.x;
    if (tap) {
        lastTapEnd_ = now_;
        lastTapPosition_ = t->position;
        lastTapCount_ = t->tapCount;
    } else {
        // Puts the last tap far in the past, so a swipe between two taps breaks the count.
        lastTapCount_ = 0;
        lastTapEnd_ = -1e9;
    }
}

void Input::forget(int fingerId) {
    for (std::size_t i = 0; i < touches_.size(); ++i) {
        if (touches_[i].fingerId != fingerId) continue;
        notify(EventKind::TouchForget, fingerId, touches_[i].position, Key::Space);
        const bool fromKey = tracks_[i].fromKey;
        touches_.erase(touches_.begin() + static_cast<std::ptrdiff_t>(i));
        tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(i));
        if (!fromKey) {
            lastTapCount_ = 0;
            lastTapEnd_ = -1e9;
        }
        return;
    }
}

void Input::keyPress(Key key) {
    auto& k = keys_[static_cast<int>(key)];
    if (!k.held) notify(EventKind::KeyPress, 0, glm::vec2(0.0f), key);
    // A repeated press of a held key is no new press. The flag outlasts a release within the same
    // frame.
    if (!k.held) k.downThisFrame = true;
    k.held = true;
}

void Input::keyRelease(Key key) {
    auto& k = keys_[static_cast<int>(key)];
    if (k.held) notify(EventKind::KeyRelease, 0, glm::vec2(0.0f), key);
    k.held = false;
}

void Input::notify(EventKind kind, int fingerId, glm::vec2 pixels, Key key) {
    if (observer_) observer_(kind, fingerId, pixels, key);
    if (runObserver_) runObserver_(kind, fingerId, pixels, key);
}

// The observers are carried over the assignment, so a recording under way goes on; apart from them
// and the screen size, all state returns to its defaults.
void Input::reset() {
    const glm::vec2 screen = screen_;
    Observer observer = std::move(observer_);
    auto textObserver = std::move(textObserver_);
    Observer runObserver = std::move(runObserver_);
    auto runTextObserver = std::move(runTextObserver_);
    *this = Input();
    screen_ = screen;
    observer_ = std::move(observer);
    textObserver_ = std::move(textObserver);
    runObserver_ = std::move(runObserver);
    runTextObserver_ = std::move(runTextObserver);
}

}  // namespace kv
