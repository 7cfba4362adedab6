#pragma once

#include <cstddef>

// Counts heap allocations (malloc, calloc, realloc, and with them operator new) made by the
// calling thread between start() and stop(); the rest of the program allocates as usual.
namespace allocationcounter
{
void start() noexcept;
// Number of allocations since start().
long stop() noexcept;
// Bytes of the largest allocation between the last start() and stop().
std::size_t largest() noexcept;

// Heap bytes in use by the whole process (every thread), followed from startLive() to
// stopLive(): stopLive() returns how far above its level at startLive() it rose at most.
// Blocks freed meanwhile that were allocated before count as freed, as they are.
void startLive() noexcept;
std::size_t stopLive() noexcept;
}
