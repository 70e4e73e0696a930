// Sphere and plane fits.

#include "outside/qmxhost/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace qmxhost {
namespace {

// Checks the sphere and plane fits on three sorts of input: exact points, points with noise, and
// points that determine no result. The points are generated from a known sphere or plane, so the
// fit is compared with the numbers that went in. The generators have fixed seeds, which keeps the
// noise the same from run to run with the same library. The degenerate tables pair each input with
// the exact error text and check that a failed fit leaves no NaN behind.
constexpr double kPi = 3.14159265358979323846;

// Points on a sphere cap: the lower hemisphere that an arm reaches from above
// is not needed, only a spread over more than one plane.
std::vector<CPoint3> SpherePoints(const CPoint3& centre, double radius, int count,
                                  double noise = 0.0, unsigned seed = 1) {
    std::mt19937 random(seed);
    // A normal distribution needs a deviation above zero, so exact points get a placeholder of 1.0
    // that is never drawn from.
    std::normal_distribution<double> jitter(0.0, noise > 0.0 ? noise : 1.0);
    std::vector<CPoint3> points;
    for (int i = 0; i < count; ++i) {
        // The polar angle climbs from 0.2 and stays below 1.4, short of the equator at about 1.57.
        // With count 4 the angles are 0.2, 0.5, 0.8 and 1.1, so each point has its own height and
        // even the smallest set is not flat.
        const double polar = 0.2 + 1.2 * i / count;  // radians from the pole
        const double azimuth = 2.4 * i;              // golden-angle-like spread
        const double r = radius + (noise > 0.0 ? jitter(random) : 0.0);
        points.emplace_back(centre.x + r * std::sin(polar) * std::cos(azimuth),
                            centre.y + r * std::sin(polar) * std::sin(azimuth),
                            centre.z + r * std::cos(polar));
    }
    return points;
}

TEST(FitSphere, ExactPointsGiveTheSphere) {
    // Four points match the four unknowns, three for the centre and one for the radius. In the far
    // case a squared coordinate reaches 9e8, where neighbouring doubles lie about 1.2e-7 apart,
    // coarser than the 1e-8 asked of the centre, so rounding on raw squares would show here.
    const struct {
        CPoint3 centre;
        double radius;
        int count;
    } cases[] = {
        {CPoint3(100, 50, -200), 12.7, 10},
        {CPoint3(0, 0, 0), 1.0, 4},          // exactly determined
        {CPoint3(1e4, -2e4, 3e4), 0.5, 25},  // far from the origin, small
    };
    for (const auto& c : cases) {
        const SphereFit fit = FitSphere(SpherePoints(c.centre, c.radius, c.count));
        ASSERT_TRUE(fit.ok) << fit.error;
        EXPECT_NEAR(fit.centre.x, c.centre.x, 1e-8);
        EXPECT_NEAR(fit.centre.y, c.centre.y, 1e-8);
        EXPECT_NEAR(fit.centre.z, c.centre.z, 1e-8);
        EXPECT_NEAR(fit.radius, c.radius, 1e-9);
        EXPECT_LT(fit.rms, 1e-9);
        EXPECT_EQ(fit.count, c.count);
    }
}

TEST(FitSphere, NoisyPointsGiveTheSphereWithinTheNoise) {
    const CPoint3 centre(100, 50, -200);
    const SphereFit fit = FitSphere(SpherePoints(centre, 12.7, 200, 0.01));
    ASSERT_TRUE(fit.ok) << fit.error;
    EXPECT_NEAR(fit.centre.x, 100, 0.01);
    EXPECT_NEAR(fit.centre.y, 50, 0.01);
    EXPECT_NEAR(fit.centre.z, -200, 0.01);
    EXPECT_NEAR(fit.radius, 12.7, 0.01);
    // Fitting four unknowns to 200 points lowers the expected rms by about 1 percent at most, far
    // less than the tolerance of 0.003.
    EXPECT_NEAR(fit.rms, 0.01, 0.003);  // the noise it was given
}

TEST(FitSphere, NoisyCapEndsAtTheGeometricOptimum) {
    // On a small cap with noise the algebraic start is off the least-squares
    // optimum of the distances; after the refinement the gradient of the
    // summed squared residuals vanishes: they sum to zero, and so does their
    // sum along the directions from the centre.
    std::vector<CPoint3> points;
    std::mt19937 random(3);
    std::normal_distribution<double> jitter(0.0, 0.2);
    for (int i = 0; i < 60; ++i) {
        // The cap reaches only 0.49 radians from the pole, which at radius 10 makes it about 1.2
        // deep. Noise of 0.2 is large against that, so centre and radius are weakly determined and
        // a poor optimum stands out.
        const double polar = 0.5 * i / 60.0, azimuth = 2.4 * i, r = 10 + jitter(random);
        points.emplace_back(r * std::sin(polar) * std::cos(azimuth),
                            r * std::sin(polar) * std::sin(azimuth), r * std::cos(polar));
    }
    const SphereFit fit = FitSphere(points);
    ASSERT_TRUE(fit.ok) << fit.error;
    double sum = 0.0;
    CPoint3 pull;
    for (const CPoint3& p : points) {
        CPoint3 direction = p - fit.centre;
        // MakeUnit() scales the vector in place and returns the length it had, so one call gives
        // both the distance to the centre and the unit direction. The scaling by the residual has
        // to come after it.
        const double residual = direction.MakeUnit() - fit.radius;
        sum += residual;
        direction *= residual;
        pull = pull + direction;
    }
    EXPECT_NEAR(sum, 0.0, 1e-9);
    EXPECT_NEAR(pull.Magnitude(), 0.0, 1e-9);
}

TEST(FitSphere, DegenerateInputGivesAClearMessageAndNoNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Collinear points also lie in one plane, and coincident ones also on one line, so the most
    // specific message has to win. Points are numbered from 1 in the text: the bad value at index
    // 3 is reported as point 4.
    const struct {
        const char* what;
        std::vector<CPoint3> points;
        const char* error;
    } cases[] = {
        {"too few",
         {CPoint3(1, 0, 0), CPoint3(0, 1, 0), CPoint3(0, 0, 1)},
         "a sphere needs at least 4 points, got 3"},
        {"coplanar",
         {CPoint3(1, 0, 0), CPoint3(0, 1, 0), CPoint3(-1, 0, 0), CPoint3(0, -1, 0)},
         "the points lie in one plane; a sphere needs points off that plane"},
        {"collinear",
         {CPoint3(0, 0, 0), CPoint3(1, 1, 1), CPoint3(2, 2, 2), CPoint3(3, 3, 3)},
         "the points lie on one line; a sphere needs points in three dimensions"},
        {"coincident", std::vector<CPoint3>(5, CPoint3(4, 5, 6)), "the points all coincide"},
        {"not a number",
         {CPoint3(1, 0, 0), CPoint3(0, 1, 0), CPoint3(0, 0, 1), CPoint3(nan, 0, 0)},
         "point 4 is not a finite number"},
    };
    for (const auto& c : cases) {
        const SphereFit fit = FitSphere(c.points);
        EXPECT_FALSE(fit.ok) << c.what;
        EXPECT_EQ(fit.error, c.error) << c.what;
        EXPECT_FALSE(std::isnan(fit.radius)) << c.what;
    }
}

TEST(FitPlane, ExactAndNoisyPointsGiveThePlane) {
    // The plane z = 0.5 x - 0.25 y + 3, tilted.
    CPoint3 normal(-0.5, 0.25, 1.0);
    // Rearranged, the plane reads -0.5 x + 0.25 y + z = 3, and its coefficients are the normal.
    // Their length is about 1.146, so the unit normal has z of about 0.873.
    normal.MakeUnit();
    std::mt19937 random(7);
    std::normal_distribution<double> jitter(0.0, 0.005);
    for (const double noise : {0.0, 1.0}) {
        std::vector<CPoint3> points;
        for (int i = 0; i < 50; ++i) {
            // The integer division makes rows of seven: x runs from -9 to 9 in steps of 3, y from
            // -7 to 7 in steps of 2. The fiftieth point stands alone in the last row.
            const double x = (i % 7) * 3.0 - 9, y = (i / 7) * 2.0 - 7;
            // The noise moves a point along z, not along the normal, so its distance from the
            // plane is only 0.873 times as large: 0.005 becomes about 0.0044. The rms tolerance of
            // 0.002 below leaves room for that.
            points.emplace_back(x, y, 0.5 * x - 0.25 * y + 3 + noise * jitter(random));
        }
        const PlaneFit fit = FitPlane(points);
        ASSERT_TRUE(fit.ok) << fit.error;
        const double tolerance = noise > 0 ? 1e-3 : 1e-12;
        EXPECT_NEAR(fit.normal.x, normal.x, tolerance);
        EXPECT_NEAR(fit.normal.y, normal.y, tolerance);
        EXPECT_NEAR(fit.normal.z, normal.z, tolerance);  // the larger component is positive
        // The fit may return whichever point of the plane it likes, so only the offset along the
        // normal from the known point (0, 0, 3) is compared.
        const CPoint3 d = fit.point - CPoint3(0, 0, 3);
        EXPECT_NEAR(d.x * normal.x + d.y * normal.y + d.z * normal.z, 0.0,
                    noise > 0 ? 2e-3 : 1e-12);
        EXPECT_NEAR(fit.rms, noise * 0.005, noise > 0 ? 0.002 : 1e-12);
        EXPECT_EQ(fit.count, 50);
    }
}

TEST(FitPlane, NormalSignDoesNotDependOnPointOrder) {
    std::vector<CPoint3> points = {CPoint3(0, 0, 0), CPoint3(1, 0, 0), CPoint3(0, 1, 0),
                                   CPoint3(1, 1, 0)};
    const PlaneFit forward = FitPlane(points);
    // The same four corners in reverse order; a normal taken from the turning sense of the points
    // would flip to -1 here.
    std::reverse(points.begin(), points.end());
    const PlaneFit backward = FitPlane(points);
    ASSERT_TRUE(forward.ok && backward.ok);
    EXPECT_NEAR(forward.normal.z, 1.0, 1e-15);
    EXPECT_NEAR(backward.normal.z, 1.0, 1e-15);
}

TEST(FitPlane, DegenerateInputGivesAClearMessage) {
    // Apart from the first, each case has enough points to pass the minimum of three, so the
    // message must come from their position or value. The collinear set includes a point on the
    // other side of the start, at -1 times the direction.
    const struct {
        std::vector<CPoint3> points;
        const char* error;
    } cases[] = {
        {{CPoint3(0, 0, 0), CPoint3(1, 0, 0)}, "a plane needs at least 3 points, got 2"},
        {{CPoint3(0, 0, 0), CPoint3(1, 2, 3), CPoint3(2, 4, 6), CPoint3(-1, -2, -3)},
         "the points lie on one line; a plane needs points off that line"},
        {std::vector<CPoint3>(3, CPoint3(1, 1, 1)), "the points all coincide"},
        {{CPoint3(0, 0, 0), CPoint3(1, 0, 0),
          CPoint3(0, std::numeric_limits<double>::infinity(), 0)},
         "point 3 is not a finite number"},
    };
    for (const auto& c : cases) {
        const PlaneFit fit = FitPlane(c.points);
        EXPECT_FALSE(fit.ok) << c.error;
        EXPECT_EQ(fit.error, c.error);
        EXPECT_FALSE(std::isnan(fit.normal.x));
    }
}

}  // namespace
}  // namespace qmxhost
