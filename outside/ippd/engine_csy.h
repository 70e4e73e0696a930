#pragma once
// The engine's coordinate systems: SetCoordSystem, GetCoordSystem,
// Get/SetCsyTransformation and the targets of GoTo and PtMeas in the
// selected frame (the Engine members in engine_csy.cpp), and the check a
// stored or commanded transformation passes.

#include "outside/ippd/csy.h"

namespace ippd {

// X0, Y0, Z0, Theta, Psi, Phi as a client gives them to a transformation:
// 0 and out set (Psi and Phi taken mod 360), or the error code they earn.
int ReadTransformation(const double values[6], Transformation& out);

}  // namespace ippd
