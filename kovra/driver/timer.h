#pragma once
// The driver's timer on the host's user-interface thread: every 200 ms
// (100 ms during a manual scan) it hands the reader's events to the host.

#include "platform/types.h"

constexpr UINT kTimerPeriodMs = 200;
constexpr UINT kScanTimerPeriodMs = 100;

// The timer callback; its arguments are not used.
void TimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

// Kills the old timer when non-zero and starts a new one (no window) with the
// given period and TimerProc. Returns the new identifier.
UINT_PTR RestartTimer(UINT_PTR oldTimer, UINT periodMs);
