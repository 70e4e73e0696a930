// The measurement library's fits: exact shapes and their conventions, the
// reasons for points that make no feature, the probe's compensation, and
// agreement with an independent least-squares reference on noisy sets.

#include "measure/fit.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace measure {
namespace {

constexpr double kPi = std::numbers::pi;

Vector3 Unit(double x, double y, double z) {
    return Vector3(x, y, z).normalized();
}

// Builds e1 and e2 so that (e1, e2, d) is a right-handed orthonormal frame. d must be of unit
// length: e1 is normalised but e2 is not, and takes its length from d.
void Basis(const Vector3& d, Vector3& e1, Vector3& e2) {
    // The helper must not be nearly parallel to d, or the cross product would be too short to
    // normalise well. With |x| below 0.6 the product with X is at least 0.8 long; otherwise the
    // product with Y is at least 0.6 long.
    const Vector3 helper = std::fabs(d.x()) < 0.6 ? Vector3::UnitX() : Vector3::UnitY();
    e1 = d.cross(helper).normalized();
    e2 = d.cross(e1);
}

// Points on a band of a cone (half angle `half`, radius `radius` at `base`,
// widening along `axis`); half = 0 gives a cylinder. The noise moves each
// point along the surface normal.
std::vector<Vector3> ConePoints(const Vector3& base, const Vector3& axis, double radius,
                                double half, double length, int count, double noise,
                                std::mt19937& random, double arc = 2 * kPi) {
    Vector3 e1, e2;
    Basis(axis, e1, e2);
    // A length of 0 makes every z zero, so the band shrinks to a single circle; the circle trial
    // in the accuracy test relies on this.
    std::uniform_real_distribution<double> along(0.0, length), around(0.0, arc);
    std::normal_distribution<double> jitter(0.0, 1.0);
    std::vector<Vector3> points;
    for (int i = 0; i < count; ++i) {
        const double z = along(random), phi = around(random);
        const Vector3 radial = std::cos(phi) * e1 + std::sin(phi) * e2;
        // The outward normal of the cone: it is perpendicular to the generator sin(half) * radial
        // + cos(half) * axis and leans back towards the apex. At half = 0 it is just the radial
        // direction.
        const Vector3 normal = std::cos(half) * radial - std::sin(half) * axis;
        // The jitter is drawn even when the noise is 0, so exact and noisy sets consume the
        // generator in the same way. The radius grows by tan(half) per unit of z: from 15 at 30
        // degrees, z = 10 gives about 20.77.
        points.push_back(base + z * axis + (radius + z * std::tan(half)) * radial +
                         noise * jitter(random) * normal);
    }
    return points;
}

std::vector<Vector3> SpherePoints(const Vector3& centre, double radius, int count, double noise,
                                  std::mt19937& random) {
    std::normal_distribution<double> jitter(0.0, 1.0);
    // The polar angle runs from near the +z pole to just past the equator (pi / 2 is about 1.571),
    // so the points cover about half the sphere and their centroid lies well away from the centre
    // a fit has to find.
    std::uniform_real_distribution<double> polar(0.1, 1.6), around(0.0, 2 * kPi);
    std::vector<Vector3> points;
    for (int i = 0; i < count; ++i) {
        const double t = polar(random), phi = around(random);
        const Vector3 d(std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t));
        // The noise goes into the radius, which for a sphere is the same as moving the point along
        // its normal.
        points.push_back(centre + (radius + noise * jitter(random)) * d);
    }
    return points;
}

TEST(MeasureFit, ExactFeaturesGiveTheirParametersUnderTheConventions) {
    std::mt19937 random(3);
    // The sign matters to every check below: where the direction has no natural sense (line,
    // plane, circle, cylinder) the fit must return -axis, so the tests add `axis` and expect zero.
    // The cones further down are the exception.
    const Vector3 axis = Unit(0.3, -0.4, -0.85);  // largest component negative
    const Vector3 base(120, -80, 210);
    Vector3 e1, e2;
    Basis(axis, e1, e2);

    {  // A line along -axis: the direction comes out with +z-ish sign flipped.
        std::vector<Vector3> points;
        // The offsets run from -7 to 17 with a mean of 5, so the expected location, the centroid,
        // is base + 5 * axis and not base itself.
        for (int i = 0; i < 9; ++i) points.push_back(base + (i * 3.0 - 7.0) * axis);
        const Fit fit = FitPoints(Kind::kLine, points);
        ASSERT_TRUE(fit.ok()) << fit.reason;
        EXPECT_NEAR((fit.direction + axis).norm(), 0.0, 1e-12);
        Vector3 centroid = Vector3::Zero();
        for (const Vector3& p : points) centroid += p / 9.0;
        EXPECT_NEAR((fit.location - centroid).norm(), 0.0, 1e-12);
        EXPECT_NEAR(fit.form, 0.0, 1e-9);
    }
    {  // A plane with normal -axis.
        std::vector<Vector3> points;
        for (int i = 0; i < 12; ++i)
            points.push_back(base + (i % 4) * 5.0 * e1 + (i / 4) * 7.0 * e2);
        const Fit fit = FitPoints(Kind::kPlane, points);
        ASSERT_TRUE(fit.ok()) << fit.reason;
        EXPECT_NEAR((fit.direction + axis).norm(), 0.0, 1e-12);
        // The points form a 4 by 3 grid: the e1 offsets 0, 5, 10, 15 average 7.5 and the e2
        // offsets 0, 7, 14 average 7, which gives the centroid expected as the location.
        EXPECT_NEAR((fit.location - (base + 7.5 * e1 + 7.0 * e2)).norm(), 0.0, 1e-12);
    }
    {  // A circle on a quarter arc, tilted: centre and diameter from 90 degrees.
        std::vector<Vector3> points;
        for (int i = 0; i < 8; ++i) {
            // Eight steps of pi / 14 run from 0 to exactly pi / 2. The centroid of such an arc is
            // far from the centre, so a fit that merely averaged the points would fail here.
            const double phi = i * kPi / 14;
            points.push_back(base + 25.0 * (std::cos(phi) * e1 + std::sin(phi) * e2));
        }
        const Fit fit = FitPoints(Kind::kCircle, points);
        ASSERT_TRUE(fit.ok()) << fit.reason;
        EXPECT_NEAR((fit.location - base).norm(), 0.0, 1e-9);
        EXPECT_NEAR(fit.diameter, 50.0, 1e-9);
        EXPECT_NEAR((fit.direction + axis).norm(), 0.0, 1e-9);
    }
    {
        const Fit fit = FitPoints(Kind::kSphere, SpherePoints(base, 12.7, 10, 0.0, random));
        ASSERT_TRUE(fit.ok()) << fit.reason;
        EXPECT_NEAR((fit.location - base).norm(), 0.0, 1e-9);
        EXPECT_NEAR(fit.diameter, 25.4, 1e-9);
        // A sphere has no axis, so its direction stays exactly zero rather than some arbitrary
        // unit vector.
        EXPECT_EQ(fit.direction, Vector3::Zero());
    }
    {  // A short cylinder (20 mm across, 2 mm long): its axis is its
       // smallest principal direction, not its largest.
        const std::vector<Vector3> points = ConePoints(base, axis, 10.0, 0.0, 2.0, 12, 0.0, random);
        const Fit fit = FitPoints(Kind::kCylinder, points);
        ASSERT_TRUE(fit.ok()) << fit.reason;
        EXPECT_NEAR(fit.diameter, 20.0, 1e-9);
        EXPECT_NEAR((fit.direction + axis).norm(), 0.0, 1e-9);
        Vector3 centroid = Vector3::Zero();
        for (const Vector3& p : points) centroid += p / 12.0;
        // A cylinder's location is the foot of the points' centroid on the axis. The centroid of
        // 12 random points is generally off the axis, so it is projected before the comparison.
        const Vector3 foot = base + (centroid - base).dot(axis) * axis;
        EXPECT_NEAR((fit.location - foot).norm(), 0.0, 1e-9);
    }
    {  // A long thin cylinder: its largest principal direction.
        const Fit fit =
            FitPoints(Kind::kCylinder, ConePoints(base, axis, 3.0, 0.0, 80.0, 20, 0.0, random));
        ASSERT_TRUE(fit.ok()) << fit.reason;
        EXPECT_NEAR(fit.diameter, 6.0, 1e-9);
    }
    for (const double half : {5.0, 30.0, 60.0}) {  // Cones open along `axis`: apex to cone.
        // The fit reports the full apex angle in degrees, while ConePoints takes the half angle in
        // radians; hence t here and 2 * half below.
        const double t = half * kPi / 180;
        const std::vector<Vector3> points = ConePoints(base, axis, 15.0, t, 10.0, 16, 0.0, random);
        const Fit fit = FitPoints(Kind::kCone, points);
        ASSERT_TRUE(fit.ok()) << fit.reason;
        // The direction is compared with +axis although its largest component is negative: for a
        // cone the sense from apex to material overrides the sign convention used for the other
        // shapes.
        EXPECT_NEAR((fit.direction - axis).norm(), 0.0, 1e-9) << half;
        EXPECT_NEAR(fit.angle, 2 * half, 1e-8) << half;
        // The radius is 15 at base and shrinks by tan(t) per unit backwards, so the apex lies 15 /
        // tan(t) behind base: about 171 for 5 degrees, 26 for 30 and 8.7 for 60.
        EXPECT_NEAR((fit.location - (base - 15.0 / std::tan(t) * axis)).norm(), 0.0, 1e-8) << half;
        EXPECT_LT(fit.largest, 1e-9);
    }
}

TEST(MeasureFit, FormRmsAndLargestComeFromTheSignedResiduals) {
    // A plane z = 0 with points at heights -1, 0, 0, 2 about a 2 x 2 square:
    // the least-squares plane sits at the mean height 0.25.
    const std::vector<Vector3> points = {{0, 0, -1}, {10, 0, 0}, {0, 10, 0}, {10, 10, 2}};
    // The best plane also tilts, rising about 0.15 per unit in x and in y. Its heights at the
    // corners are then near -1.25, 0.25, 0.25 and 1.75, which leaves residuals of about 0.25 in
    // size with alternating signs.
    const Fit plane = FitPoints(Kind::kPlane, points);
    ASSERT_TRUE(plane.ok());
    // This stops the test on a wrong count, because residuals[0] is read straight afterwards to
    // seed the extremes.
    ASSERT_EQ(plane.residuals.size(), 4u);
    // The tilted best plane leaves residuals +-d on the diagonal corners.
    double low = plane.residuals[0], high = low, sum = 0, largest = 0;
    for (double r : plane.residuals) {
        low = std::min(low, r);
        high = std::max(high, r);
        sum += r * r;
        largest = std::max(largest, std::fabs(r));
    }
    // Guards the equalities that follow: if all the residuals were zero they would hold without
    // proving anything. The real spread is close to 0.49.
    EXPECT_GT(high - low, 0.1);
    EXPECT_DOUBLE_EQ(plane.form, high - low);
    // The rms divides by the number of points, 4, and not by the degrees of freedom left after the
    // fit.
    EXPECT_DOUBLE_EQ(plane.rms, std::sqrt(sum / 4));
    EXPECT_DOUBLE_EQ(plane.largest, largest);

    // A line's residuals are distances: its form is twice the largest.
    const std::vector<Vector3> line = {{0, 0, 0}, {1, 0.1, 0}, {2, -0.1, 0}, {3, 0, 0}};
    const Fit fit = FitPoints(Kind::kLine, line);
    ASSERT_TRUE(fit.ok());
    // Distances carry no sign, so highest minus lowest would not measure the spread across the
    // line; the form is the diameter of the enclosing cylinder about the fitted line instead.
    for (double r : fit.residuals) EXPECT_GE(r, 0.0);
    EXPECT_DOUBLE_EQ(fit.form, 2 * fit.largest);

    // A point: the mean, the distances to it.
    // One hit, or hits on one spot, make a point.
    for (const std::size_t n : {1u, 3u}) {
        // Coincident points are a valid point feature, though the same spot repeated four times is
        // refused as a line in the next test. The tolerance allows for rounding in the mean of
        // three equal values.
        const Fit spot = FitPoints(Kind::kPoint, std::vector<Vector3>(n, Vector3(300.1, -7, 2)));
        ASSERT_TRUE(spot.ok()) << spot.reason;
        EXPECT_LT((spot.location - Vector3(300.1, -7, 2)).norm(), 1e-12);
    }
    const std::vector<Vector3> near = {{1, 2, 3}, {3, 2, 3}};
    const Fit point = FitPoints(Kind::kPoint, near);
    ASSERT_TRUE(point.ok());
    // The mean of x = 1 and x = 3 is exactly 2, so equality can be tested directly. Each hit is 1
    // away from it, giving a largest residual of 1 and a form of 2.
    EXPECT_EQ(point.location, Vector3(2, 2, 3));
    EXPECT_DOUBLE_EQ(point.largest, 1.0);
    EXPECT_DOUBLE_EQ(point.form, 2.0);
}

TEST(MeasureFit, PointsThatMakeNoFeatureGiveAReasonAndNoNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Seven points exceed the minimum of every kind, the cone's 6 included, so the reason that
    // comes back concerns the shape of the set and not its size.
    const std::vector<Vector3> collinear = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3},
                                            {4, 4, 4}, {5, 5, 5}, {6, 6, 6}};
    std::vector<Vector3> coplanar;
    for (int i = 0; i < 8; ++i) {
        // Eight points on a circle in the plane z = 5. They are not on one line and are enough for
        // any kind, so only their flatness can be the ground for refusing them.
        coplanar.emplace_back(100 + 10 * std::cos(i * 0.7), 10 * std::sin(i * 0.7), 5);
    }
    // The reason is compared as a whole, so any change of wording in the library must be made here
    // too. Points are numbered from 1 in the messages: the NaN at index 3 is reported as point 4.
    const struct {
        Kind kind;
        std::vector<Vector3> points;
        const char* reason;
    } cases[] = {
        {Kind::kPoint, {}, "a point needs at least 1 points, got 0"},
        {Kind::kLine, {{1, 2, 3}}, "a line needs at least 2 points, got 1"},
        {Kind::kPlane, {{0, 0, 0}, {1, 0, 0}}, "a plane needs at least 3 points, got 2"},
        {Kind::kCircle, {{0, 0, 0}, {1, 0, 0}}, "a circle needs at least 3 points, got 2"},
        {Kind::kSphere,
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         "a sphere needs at least 4 points, got 3"},
        {Kind::kCylinder,
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}},
         "a cylinder needs at least 5 points, got 4"},
        {Kind::kCone,
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}},
         "a cone needs at least 6 points, got 5"},
        {Kind::kLine, std::vector<Vector3>(4, Vector3(300.1, -7, 2)), "the points all coincide"},
        {Kind::kPlane, collinear, "the points lie on one line; a plane needs points off that line"},
        {Kind::kCircle, collinear,
         "the points lie on one line; a circle needs points off that line"},
        {Kind::kSphere, collinear,
         "the points lie on one line; a sphere needs points in three dimensions"},
        {Kind::kCylinder, collinear,
         "the points lie on one line; a cylinder needs points in three dimensions"},
        {Kind::kSphere, coplanar,
         "the points lie in one plane; a sphere needs points off that plane"},
        {Kind::kCylinder, coplanar,
         "the points lie in one plane; a cylinder needs points off that plane"},
        {Kind::kCone, coplanar, "the points lie in one plane; a cone needs points off that plane"},
        {Kind::kSphere,
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {nan, 0, 0}},
         "point 4 is not a finite number"},
        {Kind::kPlane,
         {{0, 0, 0}, {1, 0, 0}, {0, std::numeric_limits<double>::infinity(), 0}},
         "point 3 is not a finite number"},
    };
    for (const auto& c : cases) {
        const Fit fit = FitPoints(c.kind, c.points);
        EXPECT_FALSE(fit.ok()) << c.reason;
        EXPECT_EQ(fit.reason, c.reason);
        // A refused fit still reports how many points it was given, while the residuals, diameter
        // and location keep their empty or zero values so that no half-finished result can be
        // mistaken for a feature.
        EXPECT_EQ(fit.count, static_cast<int>(c.points.size()));
        EXPECT_TRUE(fit.residuals.empty()) << c.reason;
        EXPECT_EQ(fit.diameter, 0.0);
        EXPECT_EQ(fit.location, Vector3::Zero());
    }

    // Points on a cylinder have no apex to give.
    std::mt19937 random(5);
    // With a half angle of 0 the set is an exact cylinder of radius 10. It passes the count and
    // flatness checks, so the refusal has to come from the missing taper.
    const Fit cone = FitPoints(
        Kind::kCone, ConePoints(Vector3(1, 2, 3), Unit(0, 0, 1), 10.0, 0.0, 20.0, 12, 0.0, random));
    EXPECT_EQ(cone.reason, "the points lie on a cylinder; a cone needs a taper");
}

// ---- The probe.

std::vector<Hit> Probed(const std::vector<Vector3>& surface, const std::vector<Vector3>& inwards,
                        double r) {
    // The ball touches the surface point with its centre r back along the
    // approach (from the centre into the material).
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < surface.size(); ++i) {
        // Both vectors are read by the same index, so inwards needs a unit direction for each
        // surface point. With r = 1.5 on a radius of 10, an approach of -d puts the ball centre at
        // 11.5 from the axis (a shaft) and +d puts it at 8.5 (a hole).
        hits.push_back({surface[i] - r * inwards[i], inwards[i]});
    }
    return hits;
}

TEST(MeasureProbe, RadiusComesOffAShaftAndOnAHoleAndMovesAPlane) {
    const double r = 1.5;
    const Vector3 axis = Unit(0.1, 0.2, 1.0);
    Vector3 e1, e2;
    Basis(axis, e1, e2);
    const Vector3 base(50, 60, -70);
    std::vector<Vector3> surface, radial;
    for (int i = 0; i < 12; ++i) {
        // The points go round in steps of 0.5 rad at heights 0, 4 and 8. Several heights are
        // needed for the cylinder, since points in one plane are refused.
        const double phi = i * 0.5, z = (i % 3) * 4.0;
        radial.push_back(std::cos(phi) * e1 + std::sin(phi) * e2);
        surface.push_back(base + z * axis + 10.0 * radial.back());
    }
    std::vector<Vector3> inwardOfShaft, inwardOfHole;
    for (const Vector3& d : radial) {
        inwardOfShaft.push_back(-d);
        inwardOfHole.push_back(d);
    }
    for (const Kind kind : {Kind::kCylinder, Kind::kCircle}) {
        std::vector<Vector3> s = surface, shaft = inwardOfShaft, hole = inwardOfHole;
        if (kind == Kind::kCircle) {  // one section only
            // Removes each point's height along the axis, so that all 12 lie in the plane through
            // base. The radial directions stay valid because they have no axial part.
            for (Vector3& p : s) p -= (p - base).dot(axis) * axis;
        }
        // The same surface is probed from both sides. Only the approach tells shaft from hole, and
        // both must come back to the surface's diameter of 20 although the centres lie on
        // diameters of 23 and 17.
        const Fit boss = FitHits(kind, Probed(s, shaft, r), r);
        ASSERT_TRUE(boss.ok()) << boss.reason;
        EXPECT_EQ(boss.side, Side::kShaft);
        EXPECT_NEAR(boss.diameter, 20.0, 1e-9);
        const Fit bore = FitHits(kind, Probed(s, hole, r), r);
        ASSERT_TRUE(bore.ok()) << bore.reason;
        EXPECT_EQ(bore.side, Side::kHole);
        EXPECT_NEAR(bore.diameter, 20.0, 1e-9);
        // Without the radius, the centres' own feature.
        EXPECT_NEAR(FitHits(kind, Probed(s, hole, r), 0.0).diameter, 17.0, 1e-9);
    }

    // A sphere from outside and a spherical cup from inside.
    std::mt19937 random(11);
    const std::vector<Vector3> ball = SpherePoints(base, 8.0, 9, 0.0, random);
    std::vector<Vector3> towards, away;
    for (const Vector3& p : ball) {
        // Approaches from outside point at the centre and approaches from inside point away from
        // it. The centres therefore lie on spheres of radius 9.5 and 6.5, and both must compensate
        // to a diameter of 16.
        towards.push_back((base - p).normalized());
        away.push_back((p - base).normalized());
    }
    EXPECT_NEAR(FitHits(Kind::kSphere, Probed(ball, towards, r), r).diameter, 16.0, 1e-9);
    EXPECT_NEAR(FitHits(Kind::kSphere, Probed(ball, away, r), r).diameter, 16.0, 1e-9);

    // A cone keeps its angle; its apex comes back onto the surface's.
    const double half = 20.0 * kPi / 180;
    for (const bool outside : {true, false}) {
        std::vector<Vector3> coneSurface, inwards;
        for (int i = 0; i < 12; ++i) {
            // At z = 8 the cone's radius is about 2.91 and the ball centre moves in by 1.5 *
            // cos(20 degrees), about 1.41. It stays about 1.50 from the axis; starting much nearer
            // the apex would carry centres across the axis.
            const double phi = i * 0.55, z = 8.0 + (i % 3) * 5.0;  // a ball fits inside
            const Vector3 d = std::cos(phi) * e1 + std::sin(phi) * e2;
            // The radius is z * tan(half), which is zero at z = 0, so base itself is the apex
            // expected below.
            coneSurface.push_back(base + z * axis + z * std::tan(half) * d);
            const Vector3 normal = std::cos(half) * d - std::sin(half) * axis;
            // The explicit Vector3 gives both branches of the conditional one type, as negating an
            // Eigen vector yields an expression object.
            inwards.push_back(outside ? Vector3(-normal) : normal);
        }
        const Fit cone = FitHits(Kind::kCone, Probed(coneSurface, inwards, r), r);
        ASSERT_TRUE(cone.ok()) << cone.reason;
        EXPECT_EQ(cone.side, outside ? Side::kShaft : Side::kHole);
        EXPECT_NEAR(cone.angle, 40.0, 1e-8);
        // The centres' own cone has its apex r / sin(half), about 4.39, from base along the axis:
        // behind it for the outside probing, ahead of it for the inside. The compensation must
        // undo that shift, while the angle needs no correction.
        EXPECT_NEAR((cone.location - base).norm(), 0.0, 1e-8);
    }

    // A plane probed from above (approach -z) lies R below the centres.
    std::vector<Hit> plane;
    // The y values 0, 1, 4, 4, 1, 0 keep the points off a single line, which would make no plane.
    for (int i = 0; i < 6; ++i) plane.push_back({Vector3(i, i * i % 5, 10.0), Vector3(0, 0, -1)});
    const Fit top = FitHits(Kind::kPlane, plane, r);
    ASSERT_TRUE(top.ok());
    EXPECT_NEAR(top.location.z(), 10.0 - r, 1e-12);
    // The normal faces back against the approach, out of the material.
    EXPECT_EQ(top.direction, Vector3(0, 0, 1));
    // Reversing the approach puts the material above the centres, so the same heights now give a
    // plane at 10 + 1.5 = 11.5 instead of 8.5.
    for (Hit& h : plane) h.approach = Vector3(0, 0, 1);
    EXPECT_NEAR(FitHits(Kind::kPlane, plane, r).location.z(), 10.0 + r, 1e-12);

    // A radius without approach directions cannot be taken off.
    plane[2].approach = Vector3::Zero();
    EXPECT_EQ(FitHits(Kind::kPlane, plane, r).reason,
              "hit 3 has no approach direction, which the probe radius needs");
    // With a radius of 0 nothing has to be taken off, so the missing approach no longer matters. A
    // negative radius is refused.
    EXPECT_TRUE(FitHits(Kind::kPlane, plane, 0.0).ok());
    EXPECT_FALSE(FitHits(Kind::kPlane, plane, -1.0).ok());
}

// ---- An independent reference: the orthogonal least squares in long
// double, by a generic Gauss-Newton with a numerical Jacobian, over
// parameterisations of its own (an apex for the cone, angles for
// directions), started from the true shape.

using Real = long double;
using RealVector = Eigen::Matrix<Real, Eigen::Dynamic, 1>;
using RealMatrix = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic>;
using Real3 = Eigen::Matrix<Real, 3, 1>;

// The residual of a point is a vector of `width` components (a line's is
// the cross product whose length is the distance: a smooth zero-residual
// problem where the distance itself would not be).
using Residual = std::function<Real3(const RealVector&, const Real3&)>;

// Returns the parameters that minimise the sum of squared residual components. Each iteration
// takes the full step with no damping, so the starting x must already be near the minimum; the
// callers pass the true shape, which the noise shifts only slightly.
RealVector Minimise(const Residual& residual, const std::vector<Vector3>& points, RealVector x,
                    int width = 1) {
    const auto m = static_cast<Eigen::Index>(points.size()) * width;
    const Eigen::Index n = x.size();
    std::vector<Real3> p;
    for (const Vector3& q : points) p.push_back(q.cast<Real>());
    auto residuals = [&](const RealVector& at) {
        RealVector r(m);
        for (std::size_t i = 0; i < p.size(); ++i) {
            const Real3 value = residual(at, p[i]);
            // Each point fills `width` consecutive rows of r. Only the line uses 3; with the
            // default of 1 the zeros that One puts in the other components are never read.
            for (int k = 0; k < width; ++k) r(static_cast<Eigen::Index>(i) * width + k) = value(k);
        }
        return r;
    };
    for (int iteration = 0; iteration < 60; ++iteration) {
        const RealVector r = residuals(x);
        RealMatrix j(m, n);
        for (Eigen::Index k = 0; k < n; ++k) {
            // The difference step grows with the parameter, so that it is not lost in rounding at
            // coordinates near 170, and the added 1 keeps it non-zero for parameters that start at
            // 0.
            const Real h = 1e-7L * (1 + std::fabs(x(k)));
            RealVector up = x, down = x;
            up(k) += h;
            down(k) -= h;
            // A central difference cancels the first-order error of a one-sided one, leaving an
            // error that shrinks with h squared.
            j.col(k) = (residuals(up) - residuals(down)) / (2 * h);
        }
        // Solves the linearised least-squares problem by QR on the Jacobian itself. Forming the
        // normal equations would square its condition number and lose digits the reference needs.
        const RealVector step = j.colPivHouseholderQr().solve(-r);
        x += step;
        // The largest change of any parameter, length or angle, decides convergence. If rounding
        // keeps the steps above this limit, the cap of 60 iterations ends the loop and the current
        // x is returned.
        if (step.cwiseAbs().maxCoeff() < 1e-16L) break;
    }
    return x;
}

// Wraps a scalar residual in the three-component form that Residual requires.
Real3 One(Real value) {
    return Real3(value, 0, 0);
}

// A direction as two angles about a fixed frame (d0, e1, e2).
Real3 Direction(Real a, Real b, const Real3& d0, const Real3& e1, const Real3& e2) {
    // The result has unit length for any a and b when the frame is orthonormal, so no constraint
    // or spare scale parameter is needed. Angles of 0 give d0, and the solves start there, far
    // from b = 90 degrees where a would lose its effect.
    return std::cos(a) * std::cos(b) * d0 + std::sin(a) * std::cos(b) * e1 + std::sin(b) * e2;
}

// The orthonormal frame that Direction turns in, with the true axis as d0. The axis must be a unit
// vector, as Basis requires. The vectors are computed in double and then widened, so they are
// orthonormal to double rounding, far below the tolerances used.
struct Frame3 {
    Real3 d0, e1, e2;
    explicit Frame3(const Vector3& axis) {
        Vector3 u, v;
        Basis(axis, u, v);
        d0 = axis.cast<Real>();
        e1 = u.cast<Real>();
        e2 = v.cast<Real>();
    }
};

// Sums in long double so that the reference's own centroid adds no noticeable rounding to the
// comparison. The set must not be empty, as the sum is divided by its size.
Real3 Centroid(const std::vector<Vector3>& points) {
    Real3 sum = Real3::Zero();
    for (const Vector3& p : points) sum += p.cast<Real>();
    return sum / static_cast<Real>(points.size());
}

// 0.02 um in millimetres.
constexpr double kAgreement = 2e-5;

// One random placement and size, shared by all six shapes of a round. The axis is a unit vector;
// lengths are in millimetres.
struct Trial {
    Vector3 base, axis;
    double radius, noise;
    int count;
};

Trial RandomTrial(std::mt19937& random) {
    // The noise is drawn evenly in its logarithm, between 0.0005 and 0.05, so small and large
    // noise levels are tried equally often.
    std::uniform_real_distribution<double> place(-170.0, 170.0), unit(-1.0, 1.0), size(3.0, 60.0),
        noiseExp(std::log(0.0005), std::log(0.05));
    // At least 8 points, which is above the 6 that a cone needs, so no trial can be refused for
    // its count.
    std::uniform_int_distribution<int> count(8, 60);
    Trial t;
    t.base = Vector3(place(random), place(random), place(random));
    // Redraws vectors shorter than 0.2, whose direction would be poorly defined once normalised.
    do {
        t.axis = Vector3(unit(random), unit(random), unit(random));
    } while (t.axis.norm() < 0.2);
    t.axis.normalize();
    t.radius = size(random);
    t.noise = std::exp(noiseExp(random));
    t.count = count(random);
    return t;
}

TEST(MeasureAccuracy, AgreesWithAnIndependentLeastSquaresFit) {
    // One generator feeds every trial and every point set in sequence, so adding, removing or
    // reordering a draw changes all the data that follow it.
    std::mt19937 random(2027);
    for (int round = 0; round < 25; ++round) {
        const Trial t = RandomTrial(random);
        const Frame3 f(t.axis);
        const Real3 base = t.base.cast<Real>();
        // A plane: the normal's two angles and the offset along it.
        const Residual planeResidual = [&](const RealVector& a, const Real3& p) {
            // The signed distance of p from the plane, with a(2) measured from base along the
            // current normal. Working relative to base lets every solve start from zeros.
            return One((p - base).dot(Direction(a(0), a(1), f.d0, f.e1, f.e2)) - a(2));
        };
        SCOPED_TRACE("round " + std::to_string(round) + " radius " + std::to_string(t.radius) +
                     " noise " + std::to_string(t.noise) + " count " + std::to_string(t.count));

        {  // Line: a point moving in the plane across the axis, two angles.
            // A cylinder whose radius is only the noise level and whose length is four times the
            // trial's radius: in effect a line with scatter around it.
            std::vector<Vector3> points =
                ConePoints(t.base, t.axis, t.noise, 0.0, 4 * t.radius, t.count, t.noise, random);
            const Fit fit = FitPoints(Kind::kLine, points);
            ASSERT_TRUE(fit.ok()) << fit.reason;
            RealVector x = RealVector::Zero(4);
            x = Minimise(
                [&](const RealVector& a, const Real3& p) {
                    // The point on the line moves only along e1 and e2. Letting it slide along the
                    // line as well would leave the residuals unchanged and make the Jacobian rank
                    // deficient.
                    const Real3 q = base + a(0) * f.e1 + a(1) * f.e2;
                    return Real3((p - q).cross(Direction(a(2), a(3), f.d0, f.e1, f.e2)));
                },
                points, x, 3);
            const Real3 d = Direction(x(2), x(3), f.d0, f.e1, f.e2);
            const Real3 q = base + x(0) * f.e1 + x(1) * f.e2;
            const Real3 c = Centroid(points);
            // The solver's q can be any point of the line, so it is replaced by the centroid's
            // foot, the point the library reports, before the two are compared.
            const Real3 foot = q + (c - q).dot(d) * d;
            EXPECT_LT((fit.location.cast<Real>() - foot).norm(), kAgreement);
            // The reference keeps the sense of the true axis while the library applies its sign
            // convention, so either sign is accepted.
            EXPECT_LT(std::min((fit.direction.cast<Real>() - d).norm(),
                               (fit.direction.cast<Real>() + d).norm()),
                      1e-9);
        }
        {  // Plane: the normal's two angles and the offset along it.
            std::vector<Vector3> points;
            std::uniform_real_distribution<double> across(-t.radius, t.radius);
            std::normal_distribution<double> jitter(0.0, t.noise);
            for (int i = 0; i < t.count; ++i) {
                points.push_back(t.base + across(random) * f.e1.cast<double>() +
                                 across(random) * f.e2.cast<double>() + jitter(random) * t.axis);
            }
            const Fit fit = FitPoints(Kind::kPlane, points);
            ASSERT_TRUE(fit.ok()) << fit.reason;
            const RealVector x = Minimise(planeResidual, points, RealVector::Zero(3));
            const Real3 n = Direction(x(0), x(1), f.d0, f.e1, f.e2);
            // Only the component along the normal is compared, because x(2) fixes the plane but no
            // particular point in it.
            const Real offset = (fit.location.cast<Real>() - base).dot(n) - x(2);
            EXPECT_LT(std::fabs(offset), kAgreement);
            EXPECT_LT(std::min((fit.direction.cast<Real>() - n).norm(),
                               (fit.direction.cast<Real>() + n).norm()),
                      1e-9);
        }
        {  // Circle: the plane by its own minimisation, then the circle in it.
            std::vector<Vector3> points =
                ConePoints(t.base, t.axis, t.radius, 0.0, 0.0, t.count, t.noise, random);
            std::normal_distribution<double> jitter(0.0, t.noise);
            // ConePoints with length 0 scatters the points only radially. This adds scatter across
            // the plane, so the plane fit also has work to do.
            for (Vector3& p : points) p += jitter(random) * t.axis;  // out of the plane too
            const Fit fit = FitPoints(Kind::kCircle, points);
            ASSERT_TRUE(fit.ok()) << fit.reason;
            const RealVector plane = Minimise(planeResidual, points, RealVector::Zero(3));
            const Real3 n = Direction(plane(0), plane(1), f.d0, f.e1, f.e2);
            // n stays close to the true axis and e2 is perpendicular to that axis, so the cross
            // product is well away from zero. u and v then span the fitted plane.
            const Real3 u = n.cross(f.e2).normalized(), v = n.cross(u);
            RealVector circle(3);
            circle << 0, 0, t.radius;
            circle = Minimise(
                [&](const RealVector& a, const Real3& p) {
                    // Measures p within the plane and ignores its height above it: the circle is
                    // fitted to the projected points, and is not a joint fit in three dimensions.
                    const Real x = (p - base).dot(u) - a(0), y = (p - base).dot(v) - a(1);
                    return One(std::hypot(x, y) - a(2));
                },
                points, circle);
            // Returns to space from the (u, v, n) coordinates; plane(2) * n lifts the centre onto
            // the fitted plane, which need not pass through base.
            const Real3 centre = base + circle(0) * u + circle(1) * v + plane(2) * n;
            EXPECT_LT((fit.location.cast<Real>() - centre).norm(), kAgreement);
            EXPECT_LT(std::fabs(fit.diameter - 2 * circle(2)), kAgreement);
        }
        {  // Sphere.
            const std::vector<Vector3> points =
                SpherePoints(t.base, t.radius, t.count, t.noise, random);
            const Fit fit = FitPoints(Kind::kSphere, points);
            ASSERT_TRUE(fit.ok()) << fit.reason;
            RealVector x(4);
            x << base(0), base(1), base(2), t.radius;
            x = Minimise([&](const RealVector& a,
                             const Real3& p) { return One((p - a.head<3>()).norm() - a(3)); },
                         points, x);
            EXPECT_LT((fit.location.cast<Real>() - x.head<3>()).norm(), kAgreement);
            EXPECT_LT(std::fabs(fit.diameter - 2 * x(3)), kAgreement);
        }
        {  // Cylinder: the length between a fifth and twice the diameter.
            // round % 5 steps the length through 0.4, 1.3, 2.2, 3.1 and 4.0 radii, covering both
            // squat and slender cylinders.
            const double length = t.radius * (0.4 + 3.6 * (round % 5) / 4.0);
            const std::vector<Vector3> points =
                ConePoints(t.base, t.axis, t.radius, 0.0, length, t.count, t.noise, random);
            const Fit fit = FitPoints(Kind::kCylinder, points);
            ASSERT_TRUE(fit.ok()) << fit.reason;
            RealVector x(5);
            x << 0, 0, 0, 0, t.radius;
            x = Minimise(
                [&](const RealVector& a, const Real3& p) {
                    const Real3 q = base + a(0) * f.e1 + a(1) * f.e2;
                    // The cross product with a unit direction has the length of p's distance from
                    // the axis; subtracting the radius a(4) gives the signed distance from the
                    // surface.
                    return One((p - q).cross(Direction(a(2), a(3), f.d0, f.e1, f.e2)).norm() -
                               a(4));
                },
                points, x);
            const Real3 d = Direction(x(2), x(3), f.d0, f.e1, f.e2);
            const Real3 q = base + x(0) * f.e1 + x(1) * f.e2;
            const Real3 foot = q + (Centroid(points) - q).dot(d) * d;
            EXPECT_LT((fit.location.cast<Real>() - foot).norm(), kAgreement);
            EXPECT_LT(std::fabs(fit.diameter - 2 * x(4)), kAgreement);
        }
        {  // Cone: the apex itself, two angles and the half angle.
            const double half = (5.0 + 2.0 * round) * kPi / 180;  // 5 to 53 degrees
            const double length = t.radius * (0.5 + 0.1 * (round % 6));
            const std::vector<Vector3> points =
                ConePoints(t.base, t.axis, t.radius, half, length, t.count, t.noise, random);
            const Fit fit = FitPoints(Kind::kCone, points);
            ASSERT_TRUE(fit.ok()) << fit.reason;
            // The true apex as a starting point: the radius falls to zero radius / tan(half)
            // behind base.
            const Real3 apex0 = base - static_cast<Real>(t.radius / std::tan(half)) * f.d0;
            RealVector x(6);
            x << apex0(0), apex0(1), apex0(2), 0, 0, half;
            x = Minimise(
                [&](const RealVector& a, const Real3& p) {
                    const Real3 w = p - a.head<3>();
                    const Real3 d = Direction(a(3), a(4), f.d0, f.e1, f.e2);
                    const Real h = w.dot(d);
                    // The signed distance from the cone's surface, positive outside. For a half
                    // angle of 30 degrees, a point 10 along the axis and 5.77 from it gives 5.77 *
                    // 0.866 - 10 * 0.5, which is about 0.
                    return One(w.cross(d).norm() * std::cos(a(5)) - h * std::sin(a(5)));
                },
                points, x);
            EXPECT_LT((fit.location.cast<Real>() - x.head<3>()).norm(), kAgreement);
            EXPECT_LT(std::fabs(fit.angle - 2 * x(5) * 180 / kPi), 1e-7);
            // The size: the diameter at the centroid's foot on the axis.
            const Real3 d = Direction(x(3), x(4), f.d0, f.e1, f.e2);
            // A diameter taken level with the data checks the size where the points are, combining
            // apex, direction and angle in one figure.
            const Real refDiameter = 2 * (Centroid(points) - x.head<3>()).dot(d) * std::tan(x(5));
            // fit.angle is the full angle in degrees, so multiplying by pi / 360 halves it and
            // converts it to radians: 40 degrees becomes 0.349. The product is positive because
            // the direction points from the apex to the points.
            const Real diameter =
                2 * (Centroid(points) - fit.location.cast<Real>()).dot(fit.direction.cast<Real>()) *
                std::tan(static_cast<Real>(fit.angle * kPi / 360));
            EXPECT_LT(std::fabs(diameter - refDiameter), kAgreement);
        }
    }
}

}  // namespace
}  // namespace measure
