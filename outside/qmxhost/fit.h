#pragma once
// Least-squares fits of the features the host measures from its hits.

#include <string>
#include <vector>

#include "kovra/geometry/point3.h"

namespace qmxhost {

struct SphereFit {
    bool ok = false;
    std::string error;  // why there is no fit, when !ok
    CPoint3 centre;
    double radius = 0.0;
    double rms = 0.0;  // root mean square of the radial residuals
    int count = 0;     // points used
    int iterations = 0;
};

struct PlaneFit {
    bool ok = false;
    std::string error;
    CPoint3 point;     // the centroid of the points
    CPoint3 normal;    // unit; its largest component is positive
    double rms = 0.0;  // root mean square of the distances to the plane
    int count = 0;
};

// The host's shapes of the measurement library's fits (measure/fit.h),
// which the script, the operator's window and the I++ DME client print.

// At least four points, not all in one plane: the orthogonal least-squares
// sphere.
SphereFit FitSphere(const std::vector<CPoint3>& points);

// At least three points, not all on one line: the plane through the centroid
// with the least sum of squared distances.
PlaneFit FitPlane(const std::vector<CPoint3>& points);

}  // namespace qmxhost
