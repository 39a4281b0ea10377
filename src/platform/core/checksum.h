#pragma once
// A 64-bit FNV-1a checksum: cheap, and enough to tell a file or record cut short or garbled on disk
// from a whole one (not a defence against anyone who means harm).
#include <cstdint>
#include <string_view>

namespace kv {

inline std::uint64_t checksum64(std::string_view bytes, std::uint64_t h = 14695981039346656037ull) {
    for (unsigned char ch : bytes) {
        h ^= ch;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace kv
