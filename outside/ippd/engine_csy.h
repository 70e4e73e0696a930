#pragma once
// The engine's coordinate systems: SetCoordSystem, GetCoordSystem,
// Get/SetCsyTransformation and the targets of GoTo and PtMeas in the
// selected frame (the Engine members in engine_csy.cpp), and the check a
// stored or commanded transformation passes.

#include "outside/ippd/csy.h"

namespace ippd {

// The largest length (a GoTo or PtMeas target's coordinate, a
// transformation's origin) and angle a client may give, in mm and
// degrees. Within them every position the server reports, through any
// chain of frames, stays below 1e11 and so within the grammar's 16 digits
// at five decimals.
inline constexpr double kMaxLength = 1e9;
inline constexpr double kMaxAngle = 1e9;

// Whether value is a length or an angle a client may give.
inline bool WithinLimit(double value, double limit) {
    return value >= -limit && value <= limit;
}

// X0, Y0, Z0, Theta, Psi, Phi as a client gives them to a transformation:
// 0 and out set (Psi and Phi taken mod 360), or the error code they earn.
int ReadTransformation(const double values[6], Transformation& out);

}  // namespace ippd
