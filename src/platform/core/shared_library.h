#pragma once
// A system library opened at run time instead of at start: the HTTP client, the D-Bus library and
// the crypto library together double what the dynamic linker does before main(), and a headless run
// or a game that never posts a notification has no use for most of them. The library stays loaded
// until the process ends (its code may be running on another thread or be pointed to by a callback).
#include <string>

namespace kv {

class SharedLibrary {
public:
    // Where the library and the ones it brings in look for the functions they call.
    enum class Lookup {
        Global,    // the process's libraries first, as for a library linked at start
        OwnFirst,  // their own first: with a large tree (libcurl brings some 25 libraries) the loader
                   // then finds most names at once instead of after every library the game has
                   // loaded, and opening it costs a third less. Not under AddressSanitizer, which
                   // must catch every allocation: there this is Global.
    };
    // Opens the library by its versioned name ("libcurl.so.4"); failed() tells whether it did.
    explicit SharedLibrary(const char* soname, Lookup lookup = Lookup::Global);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool failed() const { return handle_ == nullptr || !missing_.empty(); }
    // Why it failed: the loader's message, or the functions it lacked.
    const std::string& error() const { return missing_.empty() ? loadError_ : missing_; }

    // Fills `fn` with the library's function of that name; a missing one makes the library failed.
    template <class Fn>
    void bind(Fn*& fn, const char* name) {
        fn = reinterpret_cast<Fn*>(lookUp(name));
    }

private:
    void* lookUp(const char* name);

    void* handle_ = nullptr;
    std::string loadError_;
    std::string missing_;
};

}  // namespace kv
