#include "platform/core/object.h"

#include <algorithm>
#include <utility>

namespace kv {
namespace {
thread_local CloneRecorder* activeRecorder = nullptr;
}

RefBase::RefBase(const RefBase& other) : target_(other.target_), token_(other.token_) {
    if (activeRecorder) activeRecorder->refs_.push_back(this);
}

RefBase::~RefBase() {
    // A temporary copied during a clone must not stay on the list it was recorded in.
    if (activeRecorder) {
        auto& refs = activeRecorder->refs_;
        auto it = std::find(refs.rbegin(), refs.rend(), this);
        if (it != refs.rend()) refs.erase(std::next(it).base());
    }
}

CloneRecorder::CloneRecorder() : outer_(activeRecorder) {
    activeRecorder = this;
}

CloneRecorder::~CloneRecorder() {
    activeRecorder = outer_;
}

std::vector<RefBase*> CloneRecorder::take() {
    return std::exchange(refs_, {});
}

}  // namespace kv
