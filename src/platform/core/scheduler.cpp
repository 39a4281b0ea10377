/*
 * Runs coroutines in steps and makes delayed calls, both driven by the frame clock. A routine runs
 * until it awaits something; the awaiter then files its state in one of four waiting lists, and a
 * later pass resumes it from there. Passes take the due entries out of a list before resuming
 * them, because a resumed routine may add new waits. Stopping or cancelling only marks an entry,
 * and the passes drop it later.
 */
#include "platform/core/scheduler.h"

#include <algorithm>
#include <cassert>

#include "platform/core/scene_object.h"

namespace kv {

RoutineState::~RoutineState() {
    if (handle) handle.destroy();
}

bool RoutineHandle::running() const {
    auto s = state_.lock();
    return s && !s->stopped && !s->finished;
}

// The handle refers to the state weakly, so a routine that is already gone makes this a no-op.
void RoutineHandle::stop() {
    if (auto s = state_.lock()) Scheduler::stop(*s);
    state_.reset();
}

void NextFrameAwaiter::await_suspend(Routine::Handle h) {
    RoutineState* s = h.promise().state;
    s->scheduler->waitNextFrame(s);
}

void EndOfFrameAwaiter::await_suspend(Routine::Handle h) {
    RoutineState* s = h.promise().state;
    s->scheduler->waitEndOfFrame(s);
}

void SecondsAwaiter::await_suspend(Routine::Handle h) {
    RoutineState* s = h.promise().state;
    s->scheduler->waitSeconds(s, seconds, realTime);
}

Scheduler::~Scheduler() = default;

std::shared_ptr<RoutineState> Scheduler::start(Routine routine, Component* owner) {
    auto state = std::make_shared<RoutineState>();
    state->handle = routine.release();
    assert(state->handle && "a routine can be started once");
    // The awaiters find the state and its scheduler through the promise, so both must be set
    // before the first resume.
    state->handle.promise().state = state.get();
    state->scheduler = this;
    state->owner = owner;
    resume(state);
    return state;
}

// Entries in the waiting lists stay behind; resume() skips them because the state is marked.
void Scheduler::stop(RoutineState& state) {
    if (state.stopped || state.finished) return;
    state.stopped = true;
    // A routine that stops itself finishes its current step first; its frame goes after it suspends.
    if (!state.running && state.handle) {
        state.handle.destroy();
        state.handle = {};
    }
}

void Scheduler::resume(const std::shared_ptr<RoutineState>& state) {
    if (state->stopped || state->finished || !state->handle) return;
    std::shared_ptr<RoutineState> keep = state;  // the step may drop the owner's reference
    keep->running = true;
    keep->handle.resume();
    keep->running = false;
    // Tested before stopped, so a routine that stops itself and then reaches its end also counts
    // as finished.
    if (keep->handle.done()) {
        keep->finished = true;
        keep->handle.destroy();
        keep->handle = {};
    } else if (keep->stopped) {
        keep->handle.destroy();
        keep->handle = {};
    }
}

void Scheduler::setClock(std::int64_t frame, double gameTime, double realTime) {
    frame_ = frame;
    gameTime_ = gameTime;
    realTime_ = realTime;
}

void Scheduler::waitNextFrame(RoutineState* state) {
    nextFrame_.push_back({state->shared_from_this(), frame_, 0});
}

void Scheduler::waitEndOfFrame(RoutineState* state) {
    endOfFrame_.push_back({state->shared_from_this(), frame_, 0});
}

// Counts from the clock of the latest setClock(): 0.5 seconds asked at game time 10 falls due at
// 10.5 and resumes in the first pass at or after that.
void Scheduler::waitSeconds(RoutineState* state, float seconds, bool realTime) {
    if (realTime)
        realTimed_.push_back({state->shared_from_this(), frame_, realTime_ + seconds});
    else
        gameTimed_.push_back({state->shared_from_this(), frame_, gameTime_ + seconds});
}

void Scheduler::invoke(Component* owner, std::function<void()> call, float delay, float repeatEvery) {
    // The life token can be checked after the owner is gone, so the owner pointer is only ever
    // compared.
    invocations_.push_back({owner, owner->lifeToken(), std::move(call), gameTime_ + delay, repeatEvery});
}

// Marks without erasing, as this may be called from a delayed call while runFrameWaits() still
// holds indices into the vector.
void Scheduler::cancelInvokes(const Component* owner) {
    for (auto& inv : invocations_)
        if (inv.owner == owner) inv.cancelled = true;
}

bool Scheduler::isInvoking(const Component* owner) const {
    return std::any_of(invocations_.begin(), invocations_.end(),
                       [&](const Invocation& inv) { return inv.owner == owner && !inv.cancelled; });
}

void Scheduler::runFrameList(std::vector<Waiting>& list, std::int64_t frame) {
    // Waits that began in this frame (including any begun by the routines resumed now) stay.
    scratch_.clear();
    std::swap(scratch_, list);
    std::vector<Waiting> due;
    // A wait begun in frame 7 is due in frame 8; if the routine then waits again, the new entry
    // carries 8 and stays until frame 9. This needs the clock set before the pass.
    for (auto& w : scratch_) (w.frame < frame ? due : list).push_back(std::move(w));
    for (auto& w : due) resume(w.state);
}

void Scheduler::runTimedList(std::vector<Waiting>& list, double now) {
    std::vector<Waiting> due;
    std::vector<Waiting> keep;
    for (auto& w : list) {
        if (w.state->stopped) continue;
        (w.until <= now + 1e-9 ? due : keep).push_back(std::move(w));
    }
    list = std::move(keep);
    for (auto& w : due) resume(w.state);
}

// The order is fixed: next-frame waits, delayed calls, game-time waits, then real-time waits.
void Scheduler::runFrameWaits(std::int64_t frame, double gameTime, double realTime) {
    setClock(frame, gameTime, realTime);
    runFrameList(nextFrame_, frame);

    // Due delayed calls, in the order they fall due; calls added now wait for a later frame.
    std::vector<std::size_t> dueIdx;
    const std::size_t count = invocations_.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto& inv = invocations_[i];
        if (!inv.cancelled && inv.ownerToken->alive && inv.due <= gameTime + 1e-9) dueIdx.push_back(i);
    }
    std::stable_sort(dueIdx.begin(), dueIdx.end(),
                     [&](std::size_t a, std::size_t b) { return invocations_[a].due < invocations_[b].due; });
    for (std::size_t i : dueIdx) {
        auto& inv = invocations_[i];
        // An earlier call in this loop may have cancelled this one or destroyed its owner.
        if (inv.cancelled || !inv.ownerToken->alive) continue;
        auto call = inv.call;  // the call may add invocations and move the vector
        if (inv.repeatEvery >= 0) {
            // Advances from the old due time, so late frames cause no drift. At rate 0.1, a call
            // due at 1.0 but reached at 1.35 runs once and is next due at 1.1, catching up one
            // call per frame.
            inv.due += inv.repeatEvery > 0 ? inv.repeatEvery : 1e-6;
        } else {
            // Marked before the call runs, so isInvoking() no longer counts it from inside.
            inv.cancelled = true;
        }
        call();
    }
    std::erase_if(invocations_,
                  [](const Invocation& inv) { return inv.cancelled || !inv.ownerToken->alive; });

    runTimedList(gameTimed_, gameTime);
    runTimedList(realTimed_, realTime);
}

void Scheduler::runEndOfFrame(std::int64_t frame) {
    // A routine resumed here that waits for the end of the frame again goes on in the next frame.
    std::vector<Waiting> due;
    std::swap(due, endOfFrame_);
    for (auto& w : due) {
        if (w.frame <= frame) resume(w.state);
    }
    std::erase_if(endOfFrame_, [](const Waiting& w) { return w.state->stopped; });
}

// Delayed calls are not counted, while stopped routines are until a pass drops them.
std::size_t Scheduler::waitingCount() const {
    return nextFrame_.size() + endOfFrame_.size() + gameTimed_.size() + realTimed_.size();
}

}  // namespace kv
