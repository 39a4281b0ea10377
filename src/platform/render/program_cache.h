#pragma once
// Linked GL programs kept on disk from one start to the next, in the driver's own binary form, so a
// start need not compile and link them again (with the software rasterizer, a process's first
// compile alone costs about 10 ms). A file serves only the driver that wrote it and the very sources
// it was built from, and only while its checksum holds; otherwise the program is built from source
// and its file written anew, whole or not at all. Needs a current GL context.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kv::gl {

// The folder the files go in; empty (as at start) keeps none, and every program is built.
void setProgramCacheFolder(const std::filesystem::path& folder);

struct CachedProgram {
    unsigned int program = 0;  // the GL program; 0 when it could not be had at all
    bool fromCache = false;
};

// The program called `name` (letters, digits, '-' and '_': it names its file), whose shaders'
// text is `sources` (the key its file is checked against), taken from its file when that is good,
// else made by `build`, which returns a linked program or 0 with `error` filled.
CachedProgram cachedProgram(std::string_view name, std::string_view sources,
                            const std::function<unsigned int(std::string& error)>& build, std::string& error);

}  // namespace kv::gl
