// Sphere and plane fits, through the measurement library.

#include "outside/qmxhost/fit.h"

#include "measure/fit.h"

namespace qmxhost {
namespace {

// Converts the host's points to the measurement library's vectors, lets the library fit them, and
// copies the result into the host's own structures. Both public fits go through the same helper
// and differ only in the kind asked for and the fields they take over.
measure::Fit Fitted(measure::Kind kind, const std::vector<CPoint3>& points) {
    std::vector<measure::Vector3> centres;
    centres.reserve(points.size());
    for (const CPoint3& p : points) centres.emplace_back(p.x, p.y, p.z);
    return measure::FitPoints(kind, centres);
}

CPoint3 Point(const measure::Vector3& v) {
    return CPoint3(v.x(), v.y(), v.z());
}

}  // namespace

SphereFit FitSphere(const std::vector<CPoint3>& points) {
    const measure::Fit f = Fitted(measure::Kind::kSphere, points);
    SphereFit fit;
    // Set before the check, so a failed fit still reports its count and reason while the other
    // fields keep their defaults.
    fit.count = f.count;
    fit.error = f.reason;
    if (!f.ok()) return fit;
    fit.ok = true;
    fit.centre = Point(f.location);
    // The library gives a diameter: 25.0 becomes a radius of 12.5.
    fit.radius = f.diameter / 2.0;
    fit.rms = f.rms;
    fit.iterations = f.iterations;
    return fit;
}

PlaneFit FitPlane(const std::vector<CPoint3>& points) {
    const measure::Fit f = Fitted(measure::Kind::kPlane, points);
    PlaneFit fit;
    fit.count = f.count;
    fit.error = f.reason;
    if (!f.ok()) return fit;
    fit.ok = true;
    fit.point = Point(f.location);
    fit.normal = Point(f.direction);
    fit.rms = f.rms;
    return fit;
}

}  // namespace qmxhost
