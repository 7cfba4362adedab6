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
}
