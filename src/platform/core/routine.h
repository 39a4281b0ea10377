#pragma once
// Routines: game behaviour spread over frames, written as C++20 coroutines.
//
//   Routine Gem::FlyAway() { while (t < 1) { ...; co_await kv::nextFrame(); } }
//   startRoutine(FlyAway());   // the first step runs at once
//
// A routine belongs to the component that started it and stops with it (destroyed, or its object
// deactivated). A stopped routine never resumes; its frame is freed as soon as it is not running.
#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

namespace kv {

class Component;
class Scheduler;
struct RoutineState;

class Routine {
public:
    struct promise_type {
        RoutineState* state = nullptr;
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
    Routine& operator=(Routine&&) = delete;
    Routine(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }
    Handle release() { return std::exchange(handle_, {}); }

private:
    explicit Routine(Handle h) : handle_(h) {}
    Handle handle_;
};

struct RoutineState : std::enable_shared_from_this<RoutineState> {
    Routine::Handle handle;
    Scheduler* scheduler = nullptr;
    Component* owner = nullptr;
    bool running = false;
    bool stopped = false;
    bool finished = false;
    ~RoutineState();
};

// What startRoutine returns: stops the routine, or tells whether it still runs. Empty by default.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<RoutineState> s) : state_(std::move(s)) {}
    bool running() const;
    void stop();
    explicit operator bool() const { return running(); }

private:
    std::weak_ptr<RoutineState> state_;
};

struct NextFrameAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};
struct EndOfFrameAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};
struct SecondsAwaiter {
    float seconds;
    bool realTime;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

// Resumes in the next frame, after every update.
inline NextFrameAwaiter nextFrame() {
    return {};
}
// Resumes at the end of this frame, after drawing.
inline EndOfFrameAwaiter endOfFrame() {
    return {};
}
// Resumes once this many seconds of game time (scaled by the time scale) have passed.
inline SecondsAwaiter waitSeconds(float seconds) {
    return {seconds, false};
}
// Resumes once this many seconds of real time have passed, whatever the time scale.
inline SecondsAwaiter waitRealSeconds(float seconds) {
    return {seconds, true};
}

}  // namespace kv
