#include "AllocationCounter.h"

#include <cstddef>

namespace
{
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
void onAllocation (const volatile void*, std::size_t size) { note (size); }
void onRelease (const volatile void*) {}

const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onRelease);
}
#else
// glibc's own allocator entry points; the definitions below put a counter in front of them
// for the whole test binary. operator new and JUCE's HeapBlock both end up here.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

extern "C" void* malloc (std::size_t size)
{
    note (size);
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t n, std::size_t size)
{
    note (n * size);
    return __libc_calloc (n, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    note (size);
    return __libc_realloc (p, size);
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
