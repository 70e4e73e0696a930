#pragma once
// A recorded session made from geometry: an operator taking hits on a
// sphere with the capture button, then one short and one long press of the
// command button.

#include <iosfwd>
#include <string>
#include <vector>

#include "outside/cms/session_file.h"

namespace make_session {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct SphereOptions {
    Vec3 centre{100.0, 50.0, -200.0};  // mm, arm axes
    double radius = 12.7;              // mm: a half-inch reference sphere
    int hits = 10;
    double intervalMs = 10.0;  // the arm's sample period
};

// The degrees-per-radian factor of the driver's shank formula.
constexpr double kDegreesPerRadian = 57.29577951308232;

// Angles 5 and 6 (degrees) whose shank, by the driver's formula
// (cos b · sin a, −sin b · sin a, −cos a) with a = angle 6 and b = angle 5,
// is the unit vector given.
void ShankAngles(const Vec3& shank, double& angle5, double& angle6);

// The whole session, deterministic for given options.
std::vector<cms::Sample> MakeSphereSession(const SphereOptions& options);

// The session file: a header of comments naming the options, then one line a
// sample.
void WriteSession(std::ostream& out, const SphereOptions& options,
                  const std::vector<cms::Sample>& samples);

}  // namespace make_session
