#pragma once
// Windows timers on the Qt event loop of the calling thread.
//
// SetTimer without a window returns a new identifier; with a window, the
// timer is keyed by window and id, and setting it again replaces it. The
// callback runs on the thread that set the timer, from that thread's event
// loop. A thread without a Qt event dispatcher still gets a timer record
// (and an identifier), which only FireTimer can run.

#include <vector>

#include "platform/types.h"

using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD time);
constexpr UINT WM_TIMER = 0x0113;

PLATFORM_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
PLATFORM_API BOOL KillTimer(HWND window, UINT_PTR id);

namespace platform {

struct TimerInfo {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
};

// Test seam: the timers that exist now, and running one at once on the
// calling thread (returns false when no such timer exists).
PLATFORM_API std::vector<TimerInfo> ActiveTimers();
PLATFORM_API bool FireTimer(HWND window, UINT_PTR id);

}  // namespace platform
