#pragma once
// Mouse emulation: the reader thread's step after every sample in mouse
// mode. Tip motion across the shank moves the pointer; the command button is
// the left button and the capture button a right click.

#include "kovra/geometry/point3.h"

// arm_point at the previous mouse step; survives between periods of mouse
// mode. Reader thread only.
extern CPoint3 mouse_last_point;

// Pointer speeds the host may set; outside them the TrackingSpeed setting
// is used (and given to the host).
constexpr int kMinMouseSpeed = 50;
constexpr int kMaxMouseSpeed = 200;

void MouseStep(const CPoint3& point, const CPoint3& shank);
