#pragma once
// Events with listeners that belong to objects: a listener whose owner has been destroyed is skipped,
// never called. Listeners bound as (component, member function) follow their component when the
// object is cloned, the way a button in a cloned panel keeps calling the cloned panel.
#include <functional>
#include <vector>

#include "platform/core/object.h"

namespace kv {

template <class... Args>
class Event {
public:
    // Calls target->method(args...) while target lives.
    template <class T>
    void add(T& target, void (T::*method)(Args...)) {
        dropStale();
        listeners_.push_back(
            {RefBase(&target), [method](Object* o, Args... a) { (static_cast<T*>(o)->*method)(a...); }});
    }
    // Calls fn(args...) while owner lives.
    void add(Object& owner, std::function<void(Args...)> fn) {
        dropStale();
        listeners_.push_back({RefBase(&owner), [fn = std::move(fn)](Object*, Args... a) { fn(a...); }});
    }
    void clear() { listeners_.clear(); }
    std::size_t size() const { return listeners_.size(); }
    // Listeners whose owner is gone, and would be skipped.
    std::size_t staleCount() const {
        std::size_t n = 0;
        for (auto& l : listeners_) n += l.owner.object() == nullptr;
        return n;
    }

    void invoke(Args... args) {
        // A listener may add or remove listeners: call out of a copy.
        auto copy = listeners_;
        for (auto& l : copy)
            if (Object* o = l.owner.object()) l.call(o, args...);
        dropStale();
    }

private:
    // A class-wide event outlives the scenes that registered with it: forget the dead as we go.
    void dropStale() {
        std::erase_if(listeners_, [](const Listener& l) { return l.owner.object() == nullptr; });
    }
    struct Listener {
        RefBase owner;
        std::function<void(Object*, Args...)> call;
    };
    std::vector<Listener> listeners_;
};

}  // namespace kv
