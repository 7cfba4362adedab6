#pragma once

// How many times slower this build runs than Release. A bound on how long an operation of ours
// may take is multiplied by it, so that the bound means the same under the sanitizers.
namespace testtiming
{
#if defined(__SANITIZE_THREAD__)
constexpr double slowdown = 8.0;
#elif defined(__SANITIZE_ADDRESS__)
constexpr double slowdown = 3.0;
#else
constexpr double slowdown = 1.0;
#endif
}
