#pragma once
// An X display of the test's own (Xvfb on a free display number), for a window that must keep the
// keyboard focus: on the suite's shared display another test's window takes it, and the game pauses
// a run whose window lost the focus.
#include <sys/types.h>
#include <string>

namespace kv::test {

class PrivateDisplay {
public:
    PrivateDisplay();  // empty name() when Xvfb could not start
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    const std::string& name() const { return name_; }  // ":N"

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace kv::test
