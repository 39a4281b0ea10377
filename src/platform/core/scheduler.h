#pragma once
// Keeps the routines that wait and the delayed calls that are due later; the engine drives it at
// fixed points of the frame. Internal to the engine: game code uses Component's routine calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace kv {

class Scheduler {
public:
    Scheduler() = default;
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Takes over the coroutine and runs its first step at once.
    std::shared_ptr<RoutineState> start(Routine routine, Component* owner);
    // Stops a routine; its frame is freed now, or when its running step ends.
    static void stop(RoutineState& state);

    void waitNextFrame(RoutineState* state);
    void waitEndOfFrame(RoutineState* state);
    void waitSeconds(RoutineState* state, float seconds, bool realTime);

    // Delayed calls (repeatEvery < 0: once) in game time; they die with their owner.
    void invoke(Component* owner, std::function<void()> call, float delay, float repeatEvery);
    void cancelInvokes(const Component* owner);
    bool isInvoking(const Component* owner) const;

    // The frame counter and clocks that new waits and delayed calls are measured from.
    void setClock(std::int64_t frame, double gameTime, double realTime);

    // Frame step 5: routines waiting for this frame, due delayed calls, routines whose wait ran out.
    void runFrameWaits(std::int64_t frame, double gameTime, double realTime);
    // Frame step 6: routines waiting for the end of the frame.
    void runEndOfFrame(std::int64_t frame);

    std::size_t waitingCount() const;

private:
    struct Waiting {
        std::shared_ptr<RoutineState> state;
        std::int64_t frame;  // frame in which the wait began
        double until;        // for timed waits
    };
    struct Invocation {
        Component* owner;
        std::shared_ptr<LifeToken> ownerToken;
        std::function<void()> call;
        double due;
        float repeatEvery;
        bool cancelled = false;
    };
    static void resume(const std::shared_ptr<RoutineState>& state);
    void runFrameList(std::vector<Waiting>& list, std::int64_t frame);
    void runTimedList(std::vector<Waiting>& list, double now);

    std::vector<Waiting> nextFrame_, endOfFrame_, gameTimed_, realTimed_;
    std::vector<Invocation> invocations_;
    std::vector<Waiting> scratch_;
    std::int64_t frame_ = 0;
    double gameTime_ = 0, realTime_ = 0;
};

}  // namespace kv
