#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>

namespace
{
std::atomic<bool> followingLive { false };
std::atomic<long long> liveBytes { 0 }, liveHighest { 0 };

inline void changeLive (long long bytes) noexcept
{
    if (! followingLive.load (std::memory_order_relaxed))
        return;
    const long long now = liveBytes.fetch_add (bytes, std::memory_order_relaxed) + bytes;
    long long seen = liveHighest.load (std::memory_order_relaxed);
    while (now > seen && ! liveHighest.compare_exchange_weak (seen, now, std::memory_order_relaxed))
    {
    }
}

thread_local bool counting = false;
thread_local long count = 0;
thread_local std::size_t largestSize = 0;

inline void note (std::size_t size) noexcept
{
    if (counting)
    {
        ++count;
        largestSize = size > largestSize ? size : largestSize;
    }
}
}

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define TAMBERLO_SANITIZER_ALLOCATOR 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TAMBERLO_SANITIZER_ALLOCATOR 1
#endif

#if TAMBERLO_SANITIZER_ALLOCATOR
// Under AddressSanitizer and ThreadSanitizer the allocator is the sanitizer's, and a malloc of
// our own would bypass it: count through its hooks instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
extern "C" std::size_t __sanitizer_get_allocated_size (const volatile void*);

void onAllocation (const volatile void* p, std::size_t size)
{
    note (size);
    changeLive ((long long) __sanitizer_get_allocated_size (p));
}
void onRelease (const volatile void* p) { changeLive (-(long long) __sanitizer_get_allocated_size (p)); }

const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onRelease);
}
#else
// glibc's own allocator entry points; the definitions below put a counter in front of them
// for the whole test binary. operator new and JUCE's HeapBlock both end up here.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void __libc_free (void*);

namespace
{
// Live bytes are counted by the allocator's own block sizes, the same on the way in and out.
inline void* noteLive (void* p) noexcept
{
    if (p != nullptr)
        changeLive ((long long) malloc_usable_size (p));
    return p;
}
}

extern "C" void* malloc (std::size_t size)
{
    note (size);
    return noteLive (__libc_malloc (size));
}

extern "C" void* calloc (std::size_t n, std::size_t size)
{
    note (n * size);
    return noteLive (__libc_calloc (n, size));
}

extern "C" void* realloc (void* p, std::size_t size)
{
    note (size);
    if (p != nullptr)
        changeLive (-(long long) malloc_usable_size (p));
    return noteLive (__libc_realloc (p, size));
}

extern "C" void free (void* p)
{
    if (p != nullptr)
        changeLive (-(long long) malloc_usable_size (p));
    __libc_free (p);
}

// Aligned blocks are freed through free(), so they are counted on the way in too.
extern "C" void* memalign (std::size_t alignment, std::size_t size)
{
    note (size);
    return noteLive (__libc_memalign (alignment, size));
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    return memalign (alignment, size);
}

extern "C" int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = memalign (alignment, size);
    if (p == nullptr && size != 0)
        return ENOMEM;
    *out = p;
    return 0;
}

#endif

void allocationcounter::start() noexcept
{
    count = 0;
    largestSize = 0;
    counting = true;
}

long allocationcounter::stop() noexcept
{
    counting = false;
    return count;
}

std::size_t allocationcounter::largest() noexcept
{
    return largestSize;
}

void allocationcounter::startLive() noexcept
{
    liveBytes.store (0);
    liveHighest.store (0);
    followingLive.store (true);
}

std::size_t allocationcounter::stopLive() noexcept
{
    followingLive.store (false);
    return (std::size_t) liveHighest.load();
}
