#pragma once
// Axis validation: derives the index bytes of the axis mapping from the axis
// codes and checks them. User-interface thread only.

#include "kovra/geometry/point3.h"

// Three scale factors, (0, 0, 0) at load; nothing assigns them.
extern CPoint3 scaleVector;

constexpr int kScaleAxisOk = 0;
constexpr int kScaleAxisBadCodes = 1;   // two axes share a coordinate, or a code above 5
constexpr int kScaleAxisZeroScale = 2;  // a scale factor is zero (or not a number)

int InitializeScaleAxis();
