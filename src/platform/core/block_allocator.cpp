/*
 * Serves small blocks from per-size free lists first and from the newest chunk second, and passes
 * larger requests to operator new. Blocks carry no header, so release() must get the size given to
 * allocate(). The one pool takes no lock, so calls must not overlap between threads.
 */
#include "platform/core/block_allocator.h"

#include <array>
#include <new>
#include <vector>

namespace kv::blocks {
namespace {

constexpr std::size_t granularity = 16;
constexpr std::size_t largestBlock = 1024;
constexpr std::size_t classCount = largestBlock / granularity;
constexpr std::size_t chunkSize = 64 * 1024;

// Written into the freed block itself, so the free list needs no memory of its own.
struct FreeBlock {
    FreeBlock* next;
};

struct SizeClass {
    FreeBlock* free = nullptr;
    char* cursor = nullptr;  // the rest of the newest chunk
    char* end = nullptr;
};

struct Pool {
    std::array<SizeClass, classCount> classes;
    std::vector<char*> chunks;
    ~Pool() {
        for (char* c : chunks) ::operator delete (c, std::align_val_t{alignof(std::max_align_t)});
    }
};

Pool& pool() {
    static Pool p;
    return p;
}

std::size_t classOf(std::size_t size) {
    // Rounds up: sizes 1 to 16 give class 0, 17 gives 1 and 1024 gives 63. Zero would wrap round,
    // so callers raise it to 1 first.
    return (size + granularity - 1) / granularity - 1;
}

}  // namespace

void* allocate(std::size_t size) {
    if (size == 0) size = 1;
    if (size > largestBlock) return ::operator new(size);
    Pool& p = pool();
    SizeClass& sc = p.classes[classOf(size)];
    if (sc.free) {
        FreeBlock* b = sc.free;
        sc.free = b->next;
        return b;
    }
    const std::size_t blockSize = (classOf(size) + 1) * granularity;
    // A tail too short for a block is left unused: 48-byte blocks fill a chunk 1365 times and
    // leave 16 bytes.
    if (!sc.cursor || sc.cursor + blockSize > sc.end) {  // no arithmetic on a null cursor
        char* chunk =
            static_cast<char*>(::operator new (chunkSize, std::align_val_t{alignof(std::max_align_t)}));
        p.chunks.push_back(chunk);
        sc.cursor = chunk;
        sc.end = chunk + chunkSize;
    }
    void* b = sc.cursor;
    sc.cursor += blockSize;
    return b;
}

void release(void* block, std::size_t size) {
    if (!block) return;
    if (size == 0) size = 1;
    if (size > largestBlock) {
        ::operator delete(block);
        return;
    }
    SizeClass& sc = pool().classes[classOf(size)];
    auto* b = static_cast<FreeBlock*>(block);
    b->next = sc.free;
    sc.free = b;
}

}  // namespace kv::blocks
