#include "platform/core/shared_library.h"

#include <dlfcn.h>

namespace kv {

SharedLibrary::SharedLibrary(const char* soname, Lookup lookup) {
    int flags = RTLD_LAZY | RTLD_LOCAL;
#ifndef __SANITIZE_ADDRESS__
    if (lookup == Lookup::OwnFirst) flags |= RTLD_DEEPBIND;
#endif
    // Lazy: binding every function of the library and its dependencies now would cost more than
    // loading them; the functions the game uses are looked up at once below.
    handle_ = dlopen(soname, flags);
    if (!handle_) {
        const char* why = dlerror();
        loadError_ = why ? why : std::string("cannot load ") + soname;
    }
}

void* SharedLibrary::lookUp(const char* name) {
    if (!handle_) return nullptr;
    void* fn = dlsym(handle_, name);
    if (!fn) missing_ += (missing_.empty() ? "missing functions: " : ", ") + std::string(name);
    return fn;
}

}  // namespace kv
