// The time per fit of each feature against the plain algebraic (linear)
// fit of the same points: what the orthogonal least squares costs over the
// start it refines. 30 points with 5 um of noise, about 200 mm from the
// origin, as an operator's hits on a part.

#include <Eigen/Geometry>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/support/ratio_bench.h"
#include "measure/fit.h"

namespace {

using measure::Kind;
using measure::Vector3;

// A band of a cone of half angle `half` (zero: a cylinder; a right angle
// would be a plane, handled apart), radius 20 mm at its base, 15 mm long.
std::vector<Vector3> Points(Kind kind) {
    std::mt19937 random(17);
    std::normal_distribution<double> noise(0.0, 0.005);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Vector3 base(120, -90, 140);
    const Vector3 axis = Vector3(0.2, -0.3, 0.93).normalized();
    const Vector3 e1 = axis.cross(Vector3::UnitX()).normalized();
    const Vector3 e2 = axis.cross(e1);
    const double half = kind == Kind::kCone ? 15.0 * std::numbers::pi / 180 : 0.0;
    std::vector<Vector3> points;
    for (int i = 0; i < 30; ++i) {
        const double phi = 2 * std::numbers::pi * unit(random), z = 15.0 * unit(random);
        const Vector3 radial = std::cos(phi) * e1 + std::sin(phi) * e2;
        switch (kind) {
            case Kind::kPoint:
            case Kind::kSphere: {
                const double polar = 1.4 * unit(random);
                const Vector3 d = std::cos(polar) * axis + std::sin(polar) * radial;
                points.push_back(base + (20.0 + noise(random)) * d);
                break;
            }
            case Kind::kLine:
                points.push_back(base + 60.0 * unit(random) * axis + noise(random) * radial);
                break;
            case Kind::kPlane:
                points.push_back(base + 40.0 * unit(random) * radial + noise(random) * axis);
                break;
            case Kind::kCircle:
                points.push_back(base + (20.0 + noise(random)) * radial + noise(random) * axis);
                break;
            case Kind::kCylinder:
            case Kind::kCone:
                points.push_back(base + z * axis + (20.0 + z * std::tan(half)) * radial +
                                 noise(random) * radial);
                break;
        }
    }
    return points;
}

}  // namespace

int main(int argc, char** argv) {
    const ratio_bench::Options options = ratio_bench::ParseOptions(
        argc, argv, "Time per fit of each feature against its algebraic fit.");
    std::vector<ratio_bench::Case> cases;
    std::vector<ratio_bench::Ratio> ratios;
    for (const Kind kind : measure::kKinds) {
        const std::string name(measure::KindName(kind));
        const std::vector<Vector3> points = Points(kind);
        auto rate = [options, points, kind](bool refine) {
            return ratio_bench::ItemsPerSecond(
                1, options.seconds, [&](int, const std::atomic<bool>& stop) {
                    std::uint64_t fits = 0;
                    double sink = 0.0;
                    while (!stop.load(std::memory_order_relaxed)) {
                        const measure::Fit fit = refine ? measure::FitPoints(kind, points)
                                                        : measure::AlgebraicFit(kind, points);
                        sink += fit.rms;
                        ++fits;
                    }
                    // Keeps the fits from being optimised away.
                    if (sink < 0.0) std::abort();
                    return fits;
                });
        };
        cases.push_back({name + ": least-squares fit", "fits", [rate] { return rate(true); }});
        cases.push_back({name + ": algebraic fit", "fits", [rate] { return rate(false); }});
        // Time per fit over the algebraic one: the algebraic rate over the fit's.
        // Goals from the measured figures with room for a loaded machine: the
        // closed forms cost nothing over their start; the axis features try
        // three starts, two of which wander to a worse minimum.
        double goal = 1.5;
        if (kind == Kind::kCircle || kind == Kind::kSphere) goal = 5.0;
        if (kind == Kind::kCylinder || kind == Kind::kCone) goal = 40.0;
        ratios.push_back({name + ": time of the fit / algebraic", cases.size() - 1,
                          cases.size() - 2, goal, false});
    }
    ratio_bench::Run(cases, ratios, options);
    return 0;
}
