#pragma once
// The arm reader thread: reads the arm in a loop, publishes each sample as a
// compensated point in machine axes and host units with its shank vector,
// and turns the buttons into events for the timer.

#include "platform/types.h"

// The command button held this long (ms) is a long press.
constexpr int kLongPressMs = 1000;

// Thread procedure; the parameter is the ReaderControl. Returns 0 when run
// is found 0, after closing the arm.
UINT ReaderThreadProc(void* param);
