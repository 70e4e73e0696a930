// The window's features: hits to the active feature, undo across features,
// deletion, and the outlines that the plot draws.

#include "outside/qmxhost/feature_book.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <numbers>

namespace qmxhost {
namespace {

using measure::Hit;
using measure::Kind;
using measure::Vector3;

Hit At(double x, double y, double z) {
    return Hit{Vector3(x, y, z), Vector3::Zero()};
}

TEST(FeatureBookTest, UndoTakesTheLastHitWhicheverFeatureItWentTo) {
    FeatureBook book;
    EXPECT_FALSE(book.AddHit(At(0, 0, 0)));  // no feature yet
    book.Start(Kind::kPlane, 0);
    for (const Hit& h : {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)}) ASSERT_TRUE(book.AddHit(h));
    EXPECT_TRUE(book.Features()[0].fit.ok());
    book.Start(Kind::kLine, 0);
    ASSERT_TRUE(book.AddHit(At(5, 5, 5)));
    EXPECT_FALSE(book.Features()[1].fit.ok());  // one point makes no line
    // Back to the plane: its hit comes after the line's.
    book.Activate(0);
    ASSERT_TRUE(book.AddHit(At(1, 1, 0)));
    ASSERT_TRUE(book.UndoLastHit());
    EXPECT_EQ(book.Features()[0].hits.size(), 3u);
    ASSERT_TRUE(book.UndoLastHit());
    EXPECT_EQ(book.Features()[1].hits.size(), 0u);
    ASSERT_TRUE(book.UndoLastHit());
    EXPECT_EQ(book.Features()[0].hits.size(), 2u);
    EXPECT_FALSE(book.Features()[0].fit.ok());  // refitted: two points make no plane
    EXPECT_EQ(book.Features()[0].name, "plane1");
    EXPECT_EQ(book.Features()[1].name, "line1");
}

TEST(FeatureBookTest, DeletingAFeatureKeepsTheOthersHitsAndTheirUndo) {
    FeatureBook book;
    book.Start(Kind::kPoint, 0);
    book.AddHit(At(1, 0, 0));
    book.Start(Kind::kPoint, 0);
    book.AddHit(At(2, 0, 0));
    book.Start(Kind::kPoint, 0);
    book.AddHit(At(3, 0, 0));
    book.Activate(1);
    book.Delete(0);
    ASSERT_EQ(book.Size(), 2u);
    EXPECT_EQ(book.Active(), 0u);  // point2 moved up and is still the active one
    EXPECT_EQ(book.Features()[0].name, "point2");
    EXPECT_EQ(book.HitCount(), 2u);
    ASSERT_TRUE(book.UndoLastHit());
    EXPECT_TRUE(book.Features()[1].hits.empty());  // point3's
    book.Delete(0);                                // the active one: none is active now
    EXPECT_FALSE(book.HasActive());
    EXPECT_FALSE(book.AddHit(At(0, 0, 0)));
    book.Clear();
    EXPECT_EQ(book.Start(Kind::kPoint, 0), 0u);
    EXPECT_EQ(book.Features()[0].name, "point1");  // counted again from a clear
}

// The two lines of a silhouette, seen along `view`: each end's offset from
// the axis across the view.
TEST(FeatureOutlineTest, CylinderAndConeSilhouettesLieOnTheSurfaceAcrossTheView) {
    constexpr double kHalf = 20 * std::numbers::pi / 180;
    const Vector3 apex(10, -5, 30), axis(0, 0, -1);
    measure::MeasuredFeature cylinder{"cylinder1", {}, {}};
    measure::MeasuredFeature cone{"cone1", {}, {}};
    for (int i = 0; i < 12; ++i) {
        const double a = i * 0.55;
        const Vector3 e(std::cos(a), std::sin(a), 0);
        cylinder.hits.push_back({Vector3(1, 2, -2.0 * (i % 4)) + 7 * e, Vector3::Zero()});
        const double t = 5 + i % 3 * 4;
        cone.hits.push_back({apex + t * axis + t * std::tan(kHalf) * e, Vector3::Zero()});
    }
    cylinder.fit = measure::FitHits(Kind::kCylinder, cylinder.hits, 0);
    cone.fit = measure::FitHits(Kind::kCone, cone.hits, 0);
    ASSERT_TRUE(cylinder.fit.ok() && cone.fit.ok());
    for (const Vector3& view : {Vector3(1, 0, 0), Vector3(0, 1, 0)}) {
        const auto lines = FeatureOutline(cylinder, view);
        ASSERT_EQ(lines.size(), 4u);  // two end circles, two silhouettes
        for (std::size_t i = 2; i < 4; ++i) {
            ASSERT_EQ(lines[i].size(), 2u);
            // From the lowest hit to the highest, up the axis.
            EXPECT_NEAR(lines[i][0].z(), -6.0, 1e-6);
            EXPECT_NEAR(lines[i][1].z(), 0.0, 1e-6);
            const Vector3 off = lines[i][0] - Vector3(1, 2, -6);
            EXPECT_NEAR(std::fabs(off.dot(view.cross(axis))), 7.0, 1e-6);
            EXPECT_NEAR(off.dot(view), 0.0, 1e-6);
        }
        const auto coneLines = FeatureOutline(cone, view);
        ASSERT_EQ(coneLines.size(), 4u);
        for (std::size_t i = 2; i < 4; ++i) {
            for (const Vector3& q : coneLines[i]) {
                const double t = (q - apex).dot(axis);
                EXPECT_NEAR((q - apex - t * axis).norm(), t * std::tan(kHalf), 1e-3);
                EXPECT_NEAR((q - apex).dot(view), 0.0, 0.02);  // across the view
            }
            EXPECT_NEAR((coneLines[i][0] - apex).dot(axis), 5.0, 1e-6);
            EXPECT_NEAR((coneLines[i][1] - apex).dot(axis), 13.0, 1e-6);
        }
    }
    // Along the axis: the end circles alone.
    EXPECT_EQ(FeatureOutline(cylinder, Vector3(0, 0, 1)).size(), 2u);
    EXPECT_EQ(FeatureOutline(cone, Vector3(0, 0, 1)).size(), 2u);
}

TEST(FeatureOutlineTest, APlanesOutlineCoversItsHitsAndAFailedFitDrawsNothing) {
    measure::MeasuredFeature plane{
        "plane1", {At(0, 0, 0), At(4, 0, 0), At(4, 3, 0), At(0, 3, 0)}, {}};
    plane.fit = measure::FitHits(Kind::kPlane, plane.hits, 0);
    const auto lines = FeatureOutline(plane, Vector3(0, 0, 1));
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 5u);
    EXPECT_EQ(lines[0].front(), lines[0].back());  // closed
    double area = 0;
    for (std::size_t i = 0; i + 1 < lines[0].size(); ++i) {
        area += lines[0][i].x() * lines[0][i + 1].y() - lines[0][i + 1].x() * lines[0][i].y();
    }
    EXPECT_NEAR(std::fabs(area) / 2, 12.0, 1e-9);
    plane.hits.resize(2);
    plane.fit = measure::FitHits(Kind::kPlane, plane.hits, 0);
    EXPECT_TRUE(FeatureOutline(plane, Vector3(0, 0, 1)).empty());
}

}  // namespace
}  // namespace qmxhost
