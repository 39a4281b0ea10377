#pragma once
// Identity and lifetime shared by scene objects and components, and the references that point at them.
//
// A Ref reads as empty once its target is destroyed: every Object owns a small life token that the
// engine marks dead when the object goes; a Ref holds the token, never a bare pointer it trusts.
#include <cassert>
#include <memory>
#include <vector>

namespace kv {

struct LifeToken {
    bool alive = true;
};

class Object {
public:
    Object() : token_(std::make_shared<LifeToken>()) {}
    // A copy is a new object with an identity of its own.
    Object(const Object&) : token_(std::make_shared<LifeToken>()) {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() { token_->alive = false; }

    bool alive() const { return token_->alive; }
    const std::shared_ptr<LifeToken>& lifeToken() const { return token_; }

protected:
    void markDead() { token_->alive = false; }

private:
    std::shared_ptr<LifeToken> token_;
};

// Untyped part of Ref, so cloning can re-point references without knowing their types.
class RefBase {
public:
    RefBase() = default;
    explicit RefBase(Object* target) : target_(target), token_(target ? target->lifeToken() : nullptr) {}
    RefBase(const RefBase& other);
    RefBase& operator=(const RefBase& other) = default;
    ~RefBase();

    Object* object() const { return token_ && token_->alive ? target_ : nullptr; }
    void reset() { target_ = nullptr, token_.reset(); }
    // Cloning points references at the copies of the objects they named (see CloneRecorder).
    void retarget(Object* target) { *this = RefBase(target); }

private:
    Object* target_ = nullptr;
    std::shared_ptr<LifeToken> token_;
};

template <class T>
class Ref : public RefBase {
public:
    Ref() = default;
    Ref(T* target) : RefBase(target) {}   // NOLINT: a Ref is written where a pointer would be
    Ref(T& target) : RefBase(&target) {}  // NOLINT

    T* get() const { return static_cast<T*>(object()); }
    explicit operator bool() const { return object() != nullptr; }
    T* operator->() const {
        T* t = get();
        assert(t && "dereferenced an empty reference");
        return t;
    }
    T& operator*() const { return *operator->(); }
    bool operator==(const Ref& other) const { return get() == other.get(); }
    bool operator==(const T* other) const { return get() == other; }
};

// While alive, every RefBase copied on this thread is recorded, so a clone can re-point the
// references its copied components hold. Used only by the scene's clone operation.
class CloneRecorder {
public:
    CloneRecorder();
    ~CloneRecorder();
    CloneRecorder(const CloneRecorder&) = delete;
    CloneRecorder& operator=(const CloneRecorder&) = delete;
    std::vector<RefBase*> take();

private:
    friend class RefBase;
    std::vector<RefBase*> refs_;
    CloneRecorder* outer_;
};

}  // namespace kv
