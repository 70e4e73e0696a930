#pragma once
// Time as the driver sees it.
//
// platform::clock() is the Windows C library's clock(): wall-clock
// milliseconds since the process started, 1000 ticks a second, from a steady
// clock. Linux's clock() counts CPU time instead, which stands still while a
// thread blocks in a read, so the driver never calls it.

#include <cstdint>

#include "platform/types.h"

namespace platform {

using clock_value = std::int32_t;  // Windows' clock_t is a 32-bit long
constexpr clock_value CLOCKS_PER_SECOND = 1000;

// Milliseconds since the process started. Thread-safe.
PLATFORM_API clock_value clock();

// Test seam: while the manual clock is on, clock() returns its value and
// advances only when told to, so that a 999 ms and a 1000 ms press differ
// without sleeping. Thread-safe; readers on other threads see each new value.
PLATFORM_API void UseManualClock(clock_value start = 0);
PLATFORM_API void AdvanceManualClock(clock_value milliseconds);
PLATFORM_API void SetManualClock(clock_value value);
PLATFORM_API void UseRealClock();

}  // namespace platform

// Windows' Sleep: blocks the calling thread for the given milliseconds.
PLATFORM_API void Sleep(DWORD milliseconds);
