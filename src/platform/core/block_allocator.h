#pragma once
// Small-block allocator for components: blocks of one size class are carved one after another from
// large chunks, so the components a frame walks in creation order sit close together in memory.
// Freed blocks go to their class's free list and are reused; chunks are kept until exit.
#include <cstddef>

namespace kv::blocks {
void* allocate(std::size_t size);
void release(void* block, std::size_t size);
}  // namespace kv::blocks
