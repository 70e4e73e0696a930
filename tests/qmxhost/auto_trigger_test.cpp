// The host's automatic trigger: one hit each time the tip comes within the
// touch distance of the nominal surface from outside, and beeps that
// quicken as it approaches.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "outside/qmxhost/host_control.h"

namespace qmxhost {
namespace {

class AutoTriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateHost();
        NominalFeature sphere;
        sphere.kind = NominalFeature::kSphere;
        sphere.radius = 10.0;
        ASSERT_TRUE(SetNominal(sphere));  // centre at the origin
        ASSERT_TRUE(SetTriggerZone(TriggerZone{0.5, 10.0, 100, 1000}));
    }
    void TearDown() override { DestroyHost(); }

    // A point at this distance outside the nominal sphere, along +X.
    static CPoint3 AtDistance(double d) { return CPoint3(10.0 + d, 0.0, 0.0); }

    int Test(CPoint3 point, CPoint3 previous) {
        CPoint3 vector(0, 0, -1);
        return AutoTrigger(HostPartProgram(), point, vector, previous, &beep);
    }

    int beep = -1;
};

TEST_F(AutoTriggerTest, TriggersOnceWhenTheTipComesWithinTouchDistance) {
    EXPECT_EQ(Test(AtDistance(5.0), AtDistance(20.0)), 0);
    EXPECT_EQ(Test(AtDistance(0.3), AtDistance(5.0)), 1);
    EXPECT_EQ(beep, 0);  // no beeps once touched
    // The driver keeps the previous point after a hit: the same approach
    // must not give a second hit.
    EXPECT_EQ(Test(AtDistance(0.2), AtDistance(5.0)), 0);
    EXPECT_EQ(Test(AtDistance(-0.2), AtDistance(0.2)), 0);  // inside the sphere, still touching
}

TEST_F(AutoTriggerTest, LeavingTheZoneArmsTheNextHit) {
    EXPECT_EQ(Test(AtDistance(0.3), AtDistance(5.0)), 1);
    EXPECT_EQ(Test(AtDistance(2.0), AtDistance(0.3)), 0);
    EXPECT_EQ(Test(AtDistance(0.1), AtDistance(2.0)), 1);
}

TEST_F(AutoTriggerTest, StartingInsideTheZoneGivesNoHit) {
    EXPECT_EQ(Test(AtDistance(0.1), AtDistance(0.2)), 0);
}

TEST_F(AutoTriggerTest, BeepIntervalShortensTowardTheSurface) {
    const struct {
        double distance;
        int beepMs;
    } cases[] = {
        {20.0, 0},     // beyond the range: silence
        {10.01, 0},    //
        {10.0, 1000},  // at the range: the slowest beeps
        {5.0, 526},    // 100 + 900 * 4.5 / 9.5
        {0.51, 101},   // just outside the touch distance: the quickest
        {0.5, 0},      // within touch distance: no beeps
    };
    for (const auto& c : cases) {
        beep = -1;
        Test(AtDistance(c.distance), AtDistance(c.distance));
        EXPECT_EQ(beep, c.beepMs) << "distance " << c.distance;
    }
}

TEST_F(AutoTriggerTest, ZoneIsInMillimetresWhateverTheUnits) {
    // 0.3 inch is 7.62 mm: far outside the 0.5 mm touch distance.
    SetUnits(Units::kInches);
    EXPECT_EQ(Test(AtDistance(0.3), AtDistance(5.0)), 0);
    EXPECT_EQ(beep, 775);  // 100 + 900 * (7.62 - 0.5) / 9.5
    SetUnits(Units::kMillimetres);
    EXPECT_EQ(Test(AtDistance(0.3), AtDistance(5.0)), 1);
}

TEST_F(AutoTriggerTest, PlaneCountsDistanceOnBothSides) {
    NominalFeature plane;
    plane.kind = NominalFeature::kPlane;
    plane.centre = CPoint3(0, 0, 1);
    plane.normal = CPoint3(0, 0, 2);  // any length
    ASSERT_TRUE(SetNominal(plane));
    EXPECT_EQ(Test(CPoint3(50, -3, 0.8), CPoint3(50, -3, 4.0)), 1);
    EXPECT_EQ(Test(CPoint3(0, 0, 4.0), CPoint3(0, 0, 0.8)), 0);
    EXPECT_EQ(beep, 337);  // 3 mm away: 100 + 900 * 2.5 / 9.5
    EXPECT_EQ(Test(CPoint3(0, 0, 1.2), CPoint3(0, 0, 4.0)), 1);
}

TEST_F(AutoTriggerTest, WithoutNominalNothingTriggersAndBeepsStop) {
    ASSERT_TRUE(SetNominal(NominalFeature()));
    beep = 300;
    EXPECT_EQ(Test(AtDistance(0.1), AtDistance(20.0)), 0);
    EXPECT_EQ(beep, 0);
}

TEST_F(AutoTriggerTest, GarbledPointNeitherTriggersNorRearms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Test(AtDistance(0.3), AtDistance(5.0)), 1);
    EXPECT_EQ(Test(CPoint3(nan, nan, nan), AtDistance(5.0)), 0);
    EXPECT_EQ(beep, 0);
    EXPECT_EQ(Test(AtDistance(0.3), AtDistance(5.0)), 0);  // still the same approach
}

TEST_F(AutoTriggerTest, NullBeepPointerIsAllowed) {
    CPoint3 point = AtDistance(0.3);
    CPoint3 vector;
    EXPECT_EQ(AutoTrigger(HostPartProgram(), point, vector, AtDistance(5.0), nullptr), 1);
}

TEST(AutoTriggerSetup, RejectsNominalsAndZonesThatMakeNoSense) {
    NominalFeature plane;
    plane.kind = NominalFeature::kPlane;
    EXPECT_FALSE(SetNominal(plane));  // zero normal
    NominalFeature sphere;
    sphere.kind = NominalFeature::kSphere;
    sphere.radius = -1.0;
    EXPECT_FALSE(SetNominal(sphere));
    sphere.radius = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(SetNominal(sphere));
    EXPECT_EQ(Nominal().kind, NominalFeature::kNone);

    EXPECT_FALSE(SetTriggerZone(TriggerZone{1.0, 1.0, 100, 1000}));
    EXPECT_FALSE(SetTriggerZone(TriggerZone{-0.1, 1.0, 100, 1000}));
    EXPECT_FALSE(SetTriggerZone(TriggerZone{0.5, 10.0, 0, 1000}));
    EXPECT_FALSE(SetTriggerZone(TriggerZone{0.5, 10.0, 500, 100}));
    EXPECT_EQ(CurrentTriggerZone().touchMm, TriggerZone().touchMm);
}

}  // namespace
}  // namespace qmxhost
