// The thread's kept closure blocks behind `SharedFn` (see shared_fn.hpp).
#include <cstddef>
#include <cstdint>
#include <new>

#include "qev/shared_fn.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QEV_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define QEV_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define QEV_POISON(at, size) ((void)(at), (void)(size))
#define QEV_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

namespace qev::detail {
namespace {

constexpr size_t granule = 16;
constexpr size_t class_count = closure_block_limit / granule;
// At most this much is kept per thread; what a release finds beyond it goes
// back to the global allocator.
constexpr size_t kept_bytes_limit = size_t{8} << 20;

// A kept block, linked through its first word.
struct FreeBlock {
    FreeBlock* next;
};

enum class CacheState : uint8_t { Unused, Alive, Gone };

// Plain thread-local data (no guard on access): the kept blocks by size
// class. The destroyer below frees them at thread exit, after which releases
// go straight back.
struct Cache {
    FreeBlock* blocks[class_count] = {};
    size_t bytes = 0;
    CacheState state = CacheState::Unused;
};
constinit thread_local Cache cache;

struct CacheDestroyer {
    ~CacheDestroyer() {
        cache.state = CacheState::Gone;
        for (size_t c = 0; c < class_count; ++c) {
            for (FreeBlock* block = cache.blocks[c]; block != nullptr;) {
                QEV_UNPOISON(block, (c + 1) * granule);
                FreeBlock* next = block->next;
                ::operator delete(block);
                block = next;
            }
            cache.blocks[c] = nullptr;
        }
        cache.bytes = 0;
    }
};

[[gnu::noinline]] void start_cache() {
    static thread_local CacheDestroyer destroyer;
    cache.state = CacheState::Alive;
}

constexpr size_t class_of(size_t size) noexcept { return (size + granule - 1) / granule - 1; }

}  // namespace

void* allocate_closure_block(size_t size) {
    if (size != 0 && size <= closure_block_limit) {
        const size_t c = class_of(size);
        if (FreeBlock* block = cache.blocks[c]) {
            QEV_UNPOISON(block, (c + 1) * granule);
            cache.blocks[c] = block->next;
            cache.bytes -= (c + 1) * granule;
            return block;
        }
        // A block of the class's full size, so that any request of the class
        // can take it once it is kept.
        return ::operator new((c + 1) * granule);
    }
    return ::operator new(size);
}

void release_closure_block(void* at, size_t size) noexcept {
    if (size != 0 && size <= closure_block_limit) {
        if (cache.state != CacheState::Alive) [[unlikely]] {
            if (cache.state == CacheState::Unused) start_cache();
        }
        const size_t c = class_of(size);
        const size_t block_size = (c + 1) * granule;
        if (cache.state == CacheState::Alive && cache.bytes + block_size <= kept_bytes_limit)
            [[likely]] {
            auto* block = static_cast<FreeBlock*>(at);
            block->next = cache.blocks[c];
            cache.blocks[c] = block;
            cache.bytes += block_size;
            QEV_POISON(block, block_size);
            return;
        }
    }
    ::operator delete(at);
}

}  // namespace qev::detail
