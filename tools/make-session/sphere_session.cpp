#include "tools/make-session/sphere_session.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "tools/make-session/session_recorder.h"

namespace make_session {

namespace {

// Command-button presses: a short one well under the driver's 1000 ms, a
// long one well over it, with pauses around them.
constexpr double kShortPressMs = 300.0;
constexpr double kLongPressMs = 1500.0;
constexpr double kPauseMs = 500.0;

// The outward normal of hit i: a spiral from 10 degrees above the equator to
// the pole, turning by the golden angle, so any number of hits spreads
// evenly over the upper half a sphere on a stand offers.
Vec3 HitNormal(int i, int hits) {
    const double degree = 1.0 / kDegreesPerRadian;
    const double elevation = (hits == 1 ? 90.0 : 10.0 + 80.0 * i / (hits - 1)) * degree;
    const double azimuth = i * 137.50776405003785 * degree;
    return {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
            std::sin(elevation)};
}

}  // namespace

void ShankAngles(const Vec3& shank, double& angle5, double& angle6) {
    // shank.z = −cos a gives a in [0, π], so sin a ≥ 0, and then
    // (x, −y) = sin a · (cos b, sin b) gives b; along the vertical b is free.
    const Vec3 unit = Unit(shank);
    const double a = std::acos(std::clamp(-unit.z, -1.0, 1.0));
    const double b = std::sin(a) > 1e-12 ? std::atan2(-unit.y, unit.x) : 0.0;
    angle6 = a * kDegreesPerRadian;
    angle5 = b * kDegreesPerRadian;
}

std::vector<cms::Sample> MakeSphereSession(const SphereOptions& options) {
    Recorder recorder(options.intervalMs);
    const Vec3& centre = options.centre;
    const double clear = options.radius + kStandoff;

    Vec3 normal = HitNormal(0, options.hits);
    recorder.Hold(kPosition, centre + normal * clear, normal * -1.0, kPauseMs);
    for (int i = 0; i < options.hits; ++i) {
        const Vec3 next = HitNormal(i, options.hits);
        recorder.Around(centre, clear, normal, next);
        normal = next;
        const Vec3 approach = normal * -1.0;  // into the surface, along the shank
        const Vec3 standoff = centre + normal * clear;
        const Vec3 surface = centre + normal * options.radius;
        recorder.Line(standoff, surface, approach, kApproachSpeed);
        for (int k = 0; k < kHoldSamples; ++k)
            recorder.Add(kPosition | kCapture, surface, approach);
        recorder.Line(surface, standoff, approach, kTravelSpeed);
    }

    // Clear of the sphere, straight above it, for the command button.
    const Vec3 up{0.0, 0.0, 1.0};
    recorder.Around(centre, clear, normal, up);
    const Vec3 above = centre + up * clear;
    const Vec3 down{0.0, 0.0, -1.0};
    recorder.Hold(kPosition, above, down, kPauseMs);
    recorder.Hold(kPosition | kCommand, above, down, kShortPressMs);
    recorder.Hold(kPosition, above, down, kPauseMs);
    recorder.Hold(kPosition | kCommand, above, down, kLongPressMs);
    recorder.Hold(kPosition, above, down, kPauseMs);
    return recorder.Take();
}

void WriteSession(std::ostream& out, const SphereOptions& options,
                  const std::vector<cms::Sample>& samples) {
    out << "# KOVRA arm session: " << options.hits << " hits on a sphere of radius "
        << options.radius << " mm centred at (" << options.centre.x << ", " << options.centre.y
        << ", " << options.centre.z << ") mm, then a short and a long press of the command "
        << "button.\n"
        << "# Written by kovra-make-session --centre " << options.centre.x << ","
        << options.centre.y << "," << options.centre.z << " --radius " << options.radius
        << " --hits " << options.hits << " --interval " << options.intervalMs << "\n"
        << "# time_ms status x y z x_ext y_ext z_ext a1 a2 a3 a4 a5 a6 a7\n";
    for (const cms::Sample& sample : samples) out << cms::FormatSample(sample) << '\n';
}

}  // namespace make_session
