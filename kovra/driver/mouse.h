#pragma once
// Mouse emulation: the reader thread's step after every sample in mouse
// mode. Tip motion across the shank moves the pointer; the command button is
// the left button and the capture button a right click.

#include "kovra/geometry/point3.h"

// arm_point at the previous mouse step; survives between periods of mouse
// mode. Reader thread only.
extern CPoint3 mouse_last_point;

// The buttons' events in and around mouse mode: set by the reader, cleared
// by the mouse step, both on the reader thread, so plain values. The
// timer's only concern, mouse_mode, is in reader_published.
struct MouseFlags {
    int ignore_release = 0;  // swallows the release after mouse mode starts or ends
    int left_down = 0;
    int left_up = 0;
    int right_down = 0;
    int right_up = 0;
};
extern MouseFlags mouse_flags;

// Pointer speeds the host may set; outside them the TrackingSpeed setting
// is used (and given to the host).
constexpr int kMinMouseSpeed = 50;
constexpr int kMaxMouseSpeed = 200;

void MouseStep(const CPoint3& point, const CPoint3& shank);
