#include "AllocationCounter.h"

#include <cstddef>

// glibc's own allocator entry points; the definitions below put a counter in front of them
// for the whole test binary. operator new and JUCE's HeapBlock both end up here.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

namespace
{
thread_local bool counting = false;
thread_local long count = 0;

inline void note() noexcept
{
    if (counting)
        ++count;
}
}

extern "C" void* malloc (std::size_t size)
{
    note();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t n, std::size_t size)
{
    note();
    return __libc_calloc (n, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    note();
    return __libc_realloc (p, size);
}

void allocationcounter::start() noexcept
{
    count = 0;
    counting = true;
}

long allocationcounter::stop() noexcept
{
    counting = false;
    return count;
}
