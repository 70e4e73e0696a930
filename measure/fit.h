#pragma once
// Least-squares fits of measured features: the Gaussian (orthogonal
// distance) fit of points to a point, line, plane, circle, sphere, cylinder
// or cone, with the probe's radius compensated from the approach
// directions of the hits. Plain C++ and Eigen: no Qt, no I/O, no state;
// every function may be called from any thread.

#include <Eigen/Core>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace measure {

using Vector3 = Eigen::Vector3d;

enum class Kind { kPoint, kLine, kPlane, kCircle, kSphere, kCylinder, kCone };

inline constexpr std::array<Kind, 7> kKinds = {Kind::kPoint,  Kind::kLine,   Kind::kPlane,
                                               Kind::kCircle, Kind::kSphere, Kind::kCylinder,
                                               Kind::kCone};

// "point", "line", "plane", "circle", "sphere", "cylinder", "cone".
std::string_view KindName(Kind kind);
// The kind of one of those names; nothing for any other text.
std::optional<Kind> KindFromName(std::string_view name);
// The fewest points that make the feature: 1, 2, 3, 3, 4, 5, 6.
int LeastPoints(Kind kind);

// Which side of a round feature the probe touched, found from the approach
// directions: outside a shaft (a boss, a ball) or inside a hole.
enum class Side { kNone, kShaft, kHole };

// One probed hit: the ball's centre and the approach direction, a unit
// vector from the centre into the material (zero when not known).
struct Hit {
    Vector3 centre = Vector3::Zero();
    Vector3 approach = Vector3::Zero();
};

// A fitted feature. When the points do not make the feature, `reason` says
// why and every number is zero (count aside); otherwise `reason` is empty.
// Lengths are in the unit of the points; directions are unit vectors whose
// largest-magnitude component is positive, except a cone's, which points
// from the apex into the cone.
struct Fit {
    Kind kind = Kind::kPoint;
    std::string reason;
    int count = 0;  // points given

    // point: the mean; line, cylinder: the centroid projected onto the axis;
    // plane: the centroid; circle, sphere: the centre; cone: the apex.
    Vector3 location = Vector3::Zero();
    // line, cylinder: the axis; plane, circle: the normal; cone: the axis from
    // the apex into the cone; point, sphere: zero.
    Vector3 direction = Vector3::Zero();
    double diameter = 0.0;  // circle, sphere, cylinder
    double angle = 0.0;     // cone: the full included angle, degrees

    // Every point's residual, in the order given: the signed distance to the
    // feature, positive outside it (along the normal of a plane); for a point
    // and a line the unsigned distance to it. A circle's residual is taken
    // in its plane.
    std::vector<double> residuals;
    double rms = 0.0;      // root mean square of the residuals
    double form = 0.0;     // max - min of the residuals; a point's and a line's: twice the largest
    double largest = 0.0;  // the largest |residual|

    // With a probe radius: the side the probe touched (circle, sphere,
    // cylinder, cone) and the radius taken off.
    Side side = Side::kNone;
    double probeRadius = 0.0;
    int iterations = 0;  // Levenberg-Marquardt steps of the winning start

    bool ok() const { return reason.empty(); }
};

// The least-squares feature of the points (ball centres taken as they are).
Fit FitPoints(Kind kind, std::span<const Vector3> points);

// The surface feature that a ball of radius `probeRadius` (>= 0) touched at
// the hits: the feature of the centres, its size less 2R on a shaft and
// more on a hole (decided from the approach directions against the fitted
// axis or centre), a plane, line or point moved by R along the approach.
// With a radius above zero every hit needs its approach direction.
Fit FitHits(Kind kind, std::span<const Hit> hits, double probeRadius);

// The algebraic (linear) estimate from which FitPoints starts: the same
// outputs, not the least squares of the distances. For comparison.
Fit AlgebraicFit(Kind kind, std::span<const Vector3> points);

}  // namespace measure
