/*
 * Checks the correction of a machine position by tabulated axis errors against displacements
 * worked out by hand. Most tests build a table set in memory, set one or a few errors in it, send
 * a position through Evaluate and compare the outcome with ExpectValues. Forward adds the
 * displacement and reverse subtracts it, so many cases run both ways from one start. The fourth
 * value travels with x, y and z: it is s, the reading of the second X drive, and matters once sync
 * values are valid. The tests at the end work in a temporary folder, where they read a table file
 * or compare the debug log.
 */
#include "kovra/volcomp/ept/ept_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/volcomp/ept_files.h"

using ept_test::Count;
using ept_test::EptFolderTest;
using ept_test::Lines;
using ept_test::LogCapture;

namespace {

constexpr double kTolerance = 1e-12;  // mm
// Placed where a lookup must not read: any arithmetic with it shows.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A table set built in memory: headers that put every table over 0 to
// 250 * 20 mm (new) or 50 * 20 mm (old), no errors, no squareness.
std::unique_ptr<CompensTables> Tables(double armParameter, bool newLayout = true) {
    auto t = std::make_unique<CompensTables>();
    t->newLayout = newLayout;
    for (CompensAxisHeader& h : t->axis) {
        // New tables run upward from start, but old Z tables run downward from it. A test that
        // wants a Z error at a positive z in the old layout therefore has to raise start first.
        h.start = 0.0;
        h.negative = 0.0;
        h.step = 20.0;
    }
    // The third parameter of the X record picks the machine type. The matching parameter of the Y
    // record holds the layout code, which the tests that need it set themselves.
    t->axis[0].parameters[2] = armParameter;
    return t;
}

// x, y, z and s in mm. Wrapping the array in a struct lets it be passed and returned by value,
// which a bare array cannot.
struct Values {
    double v[4];
};

// in is a copy that the evaluation overwrites in place, so a caller can send the same start
// through both directions. Without a probe the tip offset is zero and adds no lever.
Values Evaluate(const CompensTables& t, Values in, bool forward, const double probe[3] = nullptr) {
    const double zero[3] = {0.0, 0.0, 0.0};
    EvaluateVolComp(t, probe != nullptr ? probe : zero, in.v, forward);
    return in;
}

// Compares x, y and z only; a test that cares about s has to check v[3] itself.
void ExpectValues(const Values& actual, double x, double y, double z) {
    EXPECT_NEAR(actual.v[0], x, kTolerance);
    EXPECT_NEAR(actual.v[1], y, kTolerance);
    EXPECT_NEAR(actual.v[2], z, kTolerance);
}

// ----------------------------------------------------------------------------
// Models with nothing to correct.

struct ZeroCase {
    double armParameter;
    bool newLayout;
    // Ends up in the third parameter of the Y record, where it tells the old variants of type 1
    // apart.
    double layoutCode;
};

void PrintTo(const ZeroCase& c, std::ostream* out) {
    *out << "arm " << c.armParameter << (c.newLayout ? " new" : " old") << " code " << c.layoutCode;
}

class EptEvalAllZero : public ::testing::TestWithParam<ZeroCase> {};

// The position lies away from zero on each axis and the tip is offset in all three directions, so
// the lever terms have lengths to act on and a term that did not vanish with zero errors would
// show. s differs from x by 1 mm, yet without valid sync values it must neither move x nor change
// itself.
TEST_P(EptEvalAllZero, LeavesThePositionUnchangedInBothDirections) {
    auto t = Tables(GetParam().armParameter, GetParam().newLayout);
    t->axis[1].parameters[2] = GetParam().layoutCode;
    const double probe[3] = {12.0, -30.0, 45.0};
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward);
        const Values out = Evaluate(*t, {{120.0, 340.0, 560.0, 121.0}}, forward, probe);
        ExpectValues(out, 120.0, 340.0, 560.0);
        EXPECT_EQ(out.v[3], 121.0);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, EptEvalAllZero,
                         ::testing::Values(ZeroCase{1.0, true, 0}, ZeroCase{2.0, true, 0},
                                           ZeroCase{3.0, true, 0}, ZeroCase{4.0, true, 0},
                                           ZeroCase{1.0, false, 1}, ZeroCase{1.0, false, 2},
                                           ZeroCase{2.0, false, 0}, ZeroCase{7.0, false, 0}),
                         [](const ::testing::TestParamInfo<ZeroCase>& param) {
                             const ZeroCase& c = param.param;
                             // Test names within a suite must be unique. The two old type 1 cases
                             // differ only in their code, so it has to be part of the name:
                             // Arm1OldCode1 and Arm1OldCode2.
                             return "Arm" + std::to_string(static_cast<int>(c.armParameter)) +
                                    (c.newLayout ? "New" : "OldCode") +
                                    (c.newLayout ? std::string()
                                                 : std::to_string(static_cast<int>(c.layoutCode)));
                         });

// ----------------------------------------------------------------------------
// 251-point models: one error at a time, with its hand-worked displacement.

struct ModelCase {
    const char* name;
    double armParameter;
    int axis;       // whose squareness or error is set
    // 0 to 2 are the translations, 3 to 5 the rotations.
    int component;  // -1: the squareness
    // Type 4 takes its squareness as a plain ratio instead: 1e-05 * 100 mm = 0.001 mm.
    double value;   // microradians (squareness, rotations) or mm
    double position[3];
    double origin[3];
    double probe[3];
    double moved[3];  // forward displacement, mm
};

void PrintTo(const ModelCase& c, std::ostream* out) {
    *out << c.name;
}

class EptEval251 : public ::testing::TestWithParam<ModelCase> {};

// Sets a single error and expects the displacement worked out for it, added in forward and
// subtracted in reverse. Since everything else in the set is zero, a wrong sign or a lever taken
// from the wrong coordinate cannot be hidden by another term.
TEST_P(EptEval251, MovesThePositionByTheModelsDisplacement) {
    const ModelCase& c = GetParam();
    auto t = Tables(c.armParameter);
    for (int a = 0; a < 3; ++a) t->axis[a].origin = c.origin[a];
    if (c.component < 0) {
        t->axis[c.axis].squareness = c.value;
    } else {
        // Filling the whole column makes the error independent of the coordinate, so the case
        // tests the model's geometry and not the interpolation.
        for (double& v : t->newTables[c.axis][c.component]) v = c.value;
    }
    // s equals x, as it would with both drives level.
    const Values start{{c.position[0], c.position[1], c.position[2], c.position[0]}};

    const Values forward = Evaluate(*t, start, true, c.probe);
    ExpectValues(forward, c.position[0] + c.moved[0], c.position[1] + c.moved[1],
                 c.position[2] + c.moved[2]);
    // Reverse starts from the same position and not from the forward result. Both directions
    // therefore look up the same errors and their displacements are exact opposites.
    const Values reverse = Evaluate(*t, start, false, c.probe);
    ExpectValues(reverse, c.position[0] - c.moved[0], c.position[1] - c.moved[1],
                 c.position[2] - c.moved[2]);
}

// Squareness and rotations in microradians times a lever in mm give nanometres, hence the factor
// 1e-06: 10 * 100 = 1000 nm = 0.001 mm. In Type1Sq2FromOrigin the origin 50.7 counts as 50, so the
// lever is 150 - 50 = 100; the unrounded origin would give 99.3 and -0.000993, far outside the
// tolerance.
INSTANTIATE_TEST_SUITE_P(
    OneErrorEach, EptEval251,
    ::testing::Values(
        // Dvec = R0 x (0, dy, 0) with R0 = (0, 0, 10): (-1000, 0, 0) * 1e-06.
        ModelCase{"Type1Sq2", 1.0, 2, -1, 10.0, {50, 100, 0}, {0, 0, 0}, {0, 0, 0}, {-0.001, 0, 0}},
        // The lever is measured from the whole-millimetre origin: dy = 100.
        ModelCase{"Type1Sq2FromOrigin",
                  1.0,
                  2,
                  -1,
                  10.0,
                  {50, 150, 0},
                  {0, 50.7, 0},
                  {0, 0, 0},
                  {-0.001, 0, 0}},
        // Bvec = (R0 + R1 + R2) x t with R1 = (10, 0, 0), t = (0, 0, 100).
        ModelCase{
            "Type1Sq0OnTip", 1.0, 0, -1, 10.0, {50, 0, 0}, {0, 0, 0}, {0, 0, 100}, {0, -0.001, 0}},
        // Type 2: Cvec = (R0 + R2) x (0, dy, 0), R0 = (0, 0, 10).
        ModelCase{"Type2Sq2", 2.0, 2, -1, 10.0, {50, 100, 0}, {0, 0, 0}, {0, 0, 0}, {-0.001, 0, 0}},
        // Type 2: Dvec = R0 x (0, 0, dz), R0 = (0, 10, 0) from sq1.
        ModelCase{"Type2Sq1", 2.0, 1, -1, 10.0, {50, 0, 100}, {0, 0, 0}, {0, 0, 0}, {0.001, 0, 0}},
        // Type 3: Dvec = R1 x (dx, 0, 0), R1 = (0, 0, 10) from sq2.
        ModelCase{"Type3Sq2", 3.0, 2, -1, 10.0, {100, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0.001, 0}},
        // Type 4: the squareness multiplies the uncorrected y directly.
        ModelCase{"Type4Sq0", 4.0, 0, -1, 1e-05, {0, 100, 0}, {0, 0, 0}, {0, 0, 0}, {0, -0.001, 0}},
        // Type 4: Dvec = R0 x (t0, t1 + y, t2 + z), subtracted; y without the origin.
        ModelCase{
            "Type4RotationX", 4.0, 0, 3, 10.0, {0, 100, 0}, {0, 50, 0}, {0, 0, 0}, {0, 0, -0.001}},
        // Type 4 reverses the sign of the X axis's own y and z translations.
        ModelCase{
            "Type4TranslationY", 4.0, 0, 1, 0.002, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, -0.002, 0}},
        ModelCase{
            "Type1TranslationY", 1.0, 0, 1, 0.002, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0.002, 0}}),
    [](const ::testing::TestParamInfo<ModelCase>& param) { return std::string(param.param.name); });

// ----------------------------------------------------------------------------
// Table lookup.

TEST(EptEval, InterpolatesWithA20mmStepAtIndex2AndFraction0285) {
    auto t = Tables(1.0);
    // A negative start shows that the index is counted from start and not from zero: (35.7 + 10) /
    // 20 = 2.285, so the result is 1.0 + 0.285 * (2.0 - 1.0) = 1.285.
    t->axis[0].start = -10.0;
    t->newTables[0][0][2] = 1.0;
    t->newTables[0][0][3] = 2.0;
    const Values out = Evaluate(*t, {{-10.0 + 45.7, 0, 0, 0}}, true);
    EXPECT_NEAR(out.v[0], 35.7 + 1.285, 1e-9);
}

TEST(EptEval, CoordinateAtTheEndOfTheTableUsesTheLastPointAndNothingBeyond) {
    auto t = Tables(1.0);
    t->newTables[0][0][249] = 0.004;
    // Interpolating at index 250 with fraction 0 would still read this entry, and NaN * 0 is NaN,
    // so even a read with no weight fails the test.
    t->newTables[0][0][250] = 0.005;
    // What lies behind the last point of component 0 in memory.
    t->newTables[0][1][0] = kNaN;
    const double end = 250 * 20.0;

    const Values at = Evaluate(*t, {{end, 0, 0, end}}, true);
    ExpectValues(at, end + 0.005, 0.0, 0.0);
    // Past the last point the error drops to zero; the last value is not carried on.
    const Values beyond = Evaluate(*t, {{end + 0.001, 0, 0, end}}, true);
    ExpectValues(beyond, end + 0.001, 0.0, 0.0);
}

TEST(EptEval, OldTableAtItsEndUsesItsLastPoint) {
    // Type 7 has no lever terms, so the table's own value is all that can move y.
    auto t = Tables(7.0, false);
    t->oldTables[1][1][50] = 3.0;  // micrometres
    t->oldTables[1][2][0] = kNaN;  // behind it in memory
    // 1000 mm / 20 mm = 50, the last index of a 51-point table; 3 micrometres become 0.003 mm.
    const Values out = Evaluate(*t, {{0, 50 * 20.0, 0, 0}}, true);
    ExpectValues(out, 0.0, 1000.0 + 0.003, 0.0);
}

TEST(EptEval, StepBelowOneMillimetreInterpolatesByTheExactQuotient) {
    auto t = Tables(1.0);
    // 1.25 / 0.5 = 2.5 lies halfway between 0.004 and 0.006, giving 0.005, and 125 / 0.5 = 250 is
    // the last point. A step cut to whole millimetres would be 0 here and leave nothing to divide
    // by.
    t->axis[1].step = 0.5;
    t->newTables[1][1][2] = 0.004;
    t->newTables[1][1][3] = 0.006;
    t->newTables[1][1][250] = 0.001;
    ExpectValues(Evaluate(*t, {{0, 1.25, 0, 0}}, true), 0.0, 1.25 + 0.005, 0.0);
    ExpectValues(Evaluate(*t, {{0, 125.0, 0, 0}}, true), 0.0, 125.0 + 0.001, 0.0);
}

TEST(EptEval, FractionalStepStaysWithinTheTable) {
    auto t = Tables(1.0);
    t->axis[0].step = 2.5;
    // The value grows by 0.001 per point, so the expected error is simply 0.001 times the number
    // of steps, and a wrong index or fraction shows directly. With the step cut to 2 mm, 7.4 mm
    // would be 3.7 steps and 625 mm would fall behind the table.
    for (int i = 0; i < 251; ++i) t->newTables[0][0][i] = 0.001 * i;
    t->newTables[0][1][0] = kNaN;  // behind the last point
    // 7.4 mm is 2.96 steps; 625 mm is the last point.
    ExpectValues(Evaluate(*t, {{7.4, 0, 0, 7.4}}, true), 7.4 + 0.00296, 0.0, 0.0);
    ExpectValues(Evaluate(*t, {{625.0, 0, 0, 625.0}}, true), 625.0 + 0.25, 0.0, 0.0);
}

TEST(EptEval, ZeroStepOrCoordinateBeforeTheStartGivesTheAxisNoError) {
    auto t = Tables(1.0);
    for (double& v : t->newTables[2][2]) v = 0.003;
    // start itself belongs to the table: 10.0 gets the error, 9.999 does not.
    t->axis[2].start = 10.0;
    ExpectValues(Evaluate(*t, {{0, 0, 9.999, 0}}, true), 0.0, 0.0, 9.999);
    ExpectValues(Evaluate(*t, {{0, 0, 10.0, 0}}, true), 0.0, 0.0, 10.003);
    // A zero step cannot be divided by; the axis then counts as having no error although its table
    // is still filled.
    t->axis[2].step = 0.0;
    ExpectValues(Evaluate(*t, {{0, 0, 10.0, 0}}, true), 0.0, 0.0, 10.0);
}

// ----------------------------------------------------------------------------
// 51-point model.

TEST(EptEval, NewLayoutWithArmNumber5IsEvaluatedWithThe51PointTables) {
    auto t = Tables(4.96);                         // 4.96 + 0.05 truncates to 5
    for (double& v : t->newTables[0][0]) v = 0.5;  // mm, not used
    for (double& v : t->oldTables[0][0]) v = 2.0;  // micrometres
    // 2 micrometres are 0.002 mm. Had the 251-point tables been used, x would have moved by 0.5 mm
    // instead.
    ExpectValues(Evaluate(*t, {{100, 0, 0, 100}}, true), 100.002, 0.0, 0.0);
    ExpectValues(Evaluate(*t, {{100, 0, 0, 100}}, false), 99.998, 0.0, 0.0);
}

TEST(EptEval, ArmParameterJustBelowAWholeNumberCountsAsIt) {
    // 0.96 + 0.05 = 1.01 truncates to 1, while truncating 0.96 alone would give 0.
    auto t = Tables(0.96);  // ARM number 1: the 251-point tables
    for (double& v : t->newTables[0][0]) v = 0.5;
    ExpectValues(Evaluate(*t, {{100, 0, 0, 100}}, true), 100.5, 0.0, 0.0);
}

TEST(EptEval, OldZTableIsReadDownwardFromItsStart) {
    auto t = Tables(7.0, false);
    t->axis[2].start = 0.0;
    // The Z axis covers -1000 to 0, and index 0 belongs to the upper end.
    t->axis[2].negative = -1000.0;
    // At 1.25 steps the value is 2 + 0.25 * (4 - 2) = 2.5 micrometres, at 2.5 steps 4 + 0.5 * (6 -
    // 4) = 5. x and y at -5 lie before the start of their tables and get no error.
    t->oldTables[2][2][1] = 2.0;  // micrometres
    t->oldTables[2][2][2] = 4.0;
    t->oldTables[2][2][3] = 6.0;
    // 25 mm below the start is 1.25 steps of 20 mm, 50 mm is 2.5.
    ExpectValues(Evaluate(*t, {{-5, -5, -25.0, 0}}, true), -5.0, -5.0, -25.0 + 0.0025);
    ExpectValues(Evaluate(*t, {{-5, -5, -50.0, 0}}, true), -5.0, -5.0, -50.0 + 0.005);
}

TEST(EptEval, OldZTableWhoseStartLiesOutsideItsLimitsReadsNothingOutside) {
    auto t = Tables(7.0, false);
    t->axis[2].negative = 0.0;
    t->axis[2].start = 100.0;  // the table runs from 100 down to -900
    t->oldTables[2][2][5] = 8.0;
    // What an index counted back from the start would reach in memory.
    for (int i = 45; i <= 50; ++i) {
        // For z = 0 an index with the wrong sign would be -5. Counted from the first point of
        // component 2, that lands on point 46 of component 1, which is why the tails of the
        // preceding columns are filled; the tail of the Y axis's last column does the same for
        // component 0.
        t->oldTables[1][5][i] = kNaN;
        t->oldTables[2][0][i] = kNaN;
        t->oldTables[2][1][i] = kNaN;
    }
    // z = 0: 5 steps down from the start.
    ExpectValues(Evaluate(*t, {{-5, -5, 0.0, 0}}, true), -5.0, -5.0, 0.008);
    // z = 150 lies within the limits but above the start: no error.
    ExpectValues(Evaluate(*t, {{-5, -5, 150.0, 0}}, true), -5.0, -5.0, 150.0);
}

// A case of the 51-point model with only the X squareness set. Which coordinate it acts on, and
// whether it acts at all, depends on the machine type and, for type 1, on the layout code.
struct LeverCase {
    const char* name;
    double armParameter;
    double layoutCode;
    double position[3];
    double moved[3];  // forward, mm, from sq0 = 10 microradians
};

void PrintTo(const LeverCase& c, std::ostream* out) {
    *out << c.name;
}

class EptEval51Levers : public ::testing::TestWithParam<LeverCase> {};

// The squareness does not depend on the position, so reverse must give the forward displacement
// with the opposite sign. The size is 10 microradians * 100 mm = 1000 nm = 0.001 mm.
TEST_P(EptEval51Levers, SquarenessOfXActsThroughTheCasesLeverTerms) {
    const LeverCase& c = GetParam();
    auto t = Tables(c.armParameter, false);
    t->axis[1].parameters[2] = c.layoutCode;
    t->axis[0].squareness = 10.0;
    const double* p = c.position;
    ExpectValues(Evaluate(*t, {{p[0], p[1], p[2], p[0]}}, true), p[0] + c.moved[0],
                 p[1] + c.moved[1], p[2] + c.moved[2]);
    ExpectValues(Evaluate(*t, {{p[0], p[1], p[2], p[0]}}, false), p[0] - c.moved[0],
                 p[1] - c.moved[1], p[2] - c.moved[2]);
}

INSTANTIATE_TEST_SUITE_P(EveryCase, EptEval51Levers,
                         ::testing::Values(
                             // E05 = -10: S0 = -E05 * y = 1000 nm.
                             LeverCase{"Type1Code2", 1.0, 2.0, {0, 100, 0}, {0.001, 0, 0}},
                             LeverCase{"Type1Code3", 1.0, 3.0, {0, 100, 0}, {0.001, 0, 0}},
                             // E15 = -10: S1 = -E15 * x = 1000 nm.
                             LeverCase{"Type1Code1", 1.0, 1.0, {100, 0, 0}, {0, 0.001, 0}},
                             LeverCase{"Type1Code4", 1.0, 4.0, {100, 0, 0}, {0, 0.001, 0}},
                             // E05 = -10: S0 = -E05 * y.
                             LeverCase{"Type2", 2.0, 0.0, {0, 100, 0}, {0.001, 0, 0}},
                             // No lever terms for any other machine.
                             LeverCase{"Type1Code5", 1.0, 5.0, {100, 100, 0}, {0, 0, 0}},
                             LeverCase{"Type3", 3.0, 2.0, {100, 100, 0}, {0, 0, 0}}),
                         [](const ::testing::TestParamInfo<LeverCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(EptEval, OldTranslationsAreMicrometres) {
    auto t = Tables(2.0, false);
    for (double& v : t->oldTables[0][0]) v = 1.5;
    for (double& v : t->oldTables[1][1]) v = -2.0;
    for (double& v : t->oldTables[2][2]) v = 0.5;
    // z = 500 is then 500 / 20 = 25 steps below the start. Left at 0, the start would lie below z
    // and the axis would have no error.
    t->axis[2].start = 1000.0;  // Z downward from 1000 to 0
    ExpectValues(Evaluate(*t, {{100, 100, 500, 100}}, true), 100.0015, 99.998, 500.0005);
}

// ----------------------------------------------------------------------------
// Sync values of type 1.

std::unique_ptr<CompensTables> SyncTables() {
    // Type 1 with sync values but no axis errors. Along X they are constant, so the sync offset is
    // 0.01 + 0.002 = 0.012 mm at the positions used here. SyncS2X divides the difference between
    // the drives to give the yaw, and SyncX2C is the lever through which the yaw moves x.
    auto t = Tables(1.0);
    t->syncValid = 1;
    for (int i = 0; i < 250; ++i) t->syncValues[i] = 0.01;
    t->syncValues[250] = 0.002;  // constant offset of the drives
    t->SyncS2X = 1000.0;
    t->SyncX2C = 500.0;
    return t;
}

TEST(EptEval, SyncYawOfType1AddsTheLinearTermToX) {
    auto t = SyncTables();
    // SyncOffset = 0.01 + 0.002; yaw = (0.012 + 0.008) / 1000; lin = yaw * 500.
    const Values out = Evaluate(*t, {{200.0, 0, 0, 200.008}}, true);
    ExpectValues(out, 200.01, 0.0, 0.0);
    // Forward reads s but leaves it as it was passed.
    EXPECT_EQ(out.v[3], 200.008);
}

TEST(EptEval, ReverseOfType1WritesSBehindTheCorrectedX) {
    auto t = SyncTables();
    for (double& v : t->newTables[0][0]) v = 0.004;
    // The s passed in, 123.0, has no influence on the result. x loses only its table error, with
    // no yaw term, and s is derived from the corrected x: 199.996 - 0.012 = 199.984.
    const Values out = Evaluate(*t, {{200.0, 0, 0, 123.0}}, false);
    ExpectValues(out, 199.996, 0.0, 0.0);
    EXPECT_NEAR(out.v[3], 199.996 - 0.012, kTolerance);
}

TEST(EptEval, SyncS2XOfZeroGivesNoYawInsteadOfInfinities) {
    auto t = SyncTables();
    t->SyncS2X = 0.0;
    // With the usual distance this input would move x by 0.01, as in the yaw test above; here the
    // yaw is dropped, so x stays at 200 and y at 50.
    const Values out = Evaluate(*t, {{200.0, 50.0, 0, 200.008}}, true);
    ASSERT_TRUE(std::isfinite(out.v[0]) && std::isfinite(out.v[1]) && std::isfinite(out.v[2]));
    ExpectValues(out, 200.0, 50.0, 0.0);
}

// Reverse looks up the errors at the already corrected position, so it undoes forward only
// approximately. The test accepts a remainder below 1e-6 mm, but also requires that there is one.
TEST(EptEval, ForwardThenReverseComesBackCloseToTheStart) {
    auto t = Tables(1.0);
    for (int a = 0; a < 3; ++a) {
        for (int c = 0; c < 6; ++c) {
            for (int i = 0; i < 251; ++i) {
                // Errors of a few micrometres and microradians that vary along
                // the table, so the two lookups differ.
                t->newTables[a][c][i] = (c < 3 ? 0.001 : 1.0) * std::sin(0.05 * i + a + c);
            }
        }
        t->axis[a].squareness = 3.0 + a;
    }
    const double probe[3] = {5.0, -8.0, 120.0};
    const Values start{{812.3, 455.6, 301.2, 812.3}};
    const Values there = Evaluate(*t, start, true, probe);
    const Values back = Evaluate(*t, there, false, probe);
    double moved = 0.0;
    bool exact = true;
    for (int k = 0; k < 3; ++k) {
        moved += std::fabs(there.v[k] - start.v[k]);
        EXPECT_NEAR(back.v[k], start.v[k], 1e-6);
        exact = exact && back.v[k] == start.v[k];
    }
    // Guards against a trivial pass: with no displacement at all, the way back would be perfect
    // too.
    EXPECT_GT(moved, 1e-4);  // the errors do move the point
    EXPECT_FALSE(exact);     // looked up at different coordinates
}

// ----------------------------------------------------------------------------
// The trace.

class EptEvalLog : public EptFolderTest {};

// Tests of the overload that takes no table set. The folder is needed because the tables come from
// a file read by name.
class EptEvalCurrentSet : public EptFolderTest {};

TEST_F(EptEvalCurrentSet, FormWithoutTablesEvaluatesTheSetTheLastReadPublished) {
    // No sync file is written, so only the axis tables take part. The default limits of the
    // record, -1000 and a start of 0, put z = 30 inside the Z table.
    ept_test::CompensFile file(251);
    file.axis[0].parameters[2] = 3.0;
    for (int i = 0; i < 251; ++i) file.At(2, 2, i) = 0.007;  // Z's own error along z
    ept_test::Write("compens.dat", file.Values());
    ASSERT_EQ(ReadCompensationFile(L"compens.dat"), kCompensRead);
    const double probe[3] = {0.0, 0.0, 0.0};
    double values[4] = {10.0, 20.0, 30.0, 10.0};
    // The call is not given the tables; it has to find the set that the successful read left as
    // the current one.
    EvaluateVolComp(probe, values, true);
    EXPECT_NEAR(values[2], 30.007, kTolerance);
}

TEST_F(EptEvalLog, Type1WithSyncValuesWritesThirteenLinesInOrder) {
    auto t = SyncTables();
    // LZ1 and RZ1 come from the first two parameters of the Z record. Type 1 prints them in the
    // first line, while the expected displacement holds only the sync term.
    t->axis[2].parameters[0] = 0.5;
    t->axis[2].parameters[1] = -0.25;
    LogCapture log(Folder());
    const double probe[3] = {0.0, 0.0, 3.0};
    double values[4] = {45.7, 0.0, 0.0, 45.708};
    EvaluateVolComp(*t, probe, values, true);
    const std::vector<std::string> lines = Lines(log.Text());
    // 45.7 / 20 = 2.285 gives step_n 2. min and max cover the values along X without the constant
    // offset. The yaw is (0.012 + 45.708 - 45.7) / 1000 = 20 microradians, and times 500 mm that
    // is 10 micrometres, so x ends at 45.71.
    const std::vector<std::string> expected = {
        "  ARM: 1   RZ1 :     -0.2500000000000  LZ1 :      0.5000000000000",
        "step_n:   2 ",
        "min:        0.01000 max:       0.01000 ",
        " x:      45.70000   s:      45.70800   SyncOffset:       0.01200",
        "SYNC XYAW incrment :         20.00 micro-radian",
        "SYNC XLIN incrment :         10.00 micron",
        " tip (mm):     0.0000     0.0000     3.0000",
        " dsp (mm):     0.0100     0.0000     0.0000",
        " Bvec (mm):        0.0000        0.0000        0.0000 ",
        " Cvec (mm):        0.0000        0.0000        0.0000 ",
        " Dvec (mm):        0.0000        0.0000        0.0000 ",
        " sum (mm):        0.0100        0.0000        0.0000 ",
        " Forward VolComp:      45.71000       0.00000       0.00000",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(EptEvalLog, Type2WritesTheZinyLineAndMovesY) {
    auto t = Tables(2.0);
    // The expected shift of y equals LZ1 * y * z = 1e-06 * 100 * 200 = 0.02 mm.
    t->axis[2].parameters[0] = 1e-06;  // LZ1
    LogCapture log(Folder());
    const double probe[3] = {0.0, 0.0, 0.0};
    double values[4] = {0.0, 100.0, 200.0, 0.0};
    EvaluateVolComp(*t, probe, values, true);
    const std::string text = log.Text();
    EXPECT_EQ(Count(text, "  ZINY crs : ( mm )     0.0200 \n"), 1u);
    EXPECT_EQ(Count(text, " dsp (mm):     0.0000     0.0200     0.0000\n"), 1u);
    // The closing line with the corrected position, which type 1 writes, does not appear for type
    // 2.
    EXPECT_EQ(Count(text, "VolComp:"), 0u);
    EXPECT_NEAR(values[1], 100.02, kTolerance);
}

TEST_F(EptEvalLog, ReverseOfType1LogsItsFourValuesAndTheOldModelOnlyItsFirstLine) {
    auto t = SyncTables();
    auto old = Tables(1.0, false);
    LogCapture log(Folder());
    const double probe[3] = {0.0, 0.0, 0.0};
    double values[4] = {200.0, 1.0, 2.0, 0.0};
    EvaluateVolComp(*t, probe, values, false);
    // Continues with the values the reverse call has just changed. Only the log is compared here,
    // so the numbers do not matter.
    EvaluateVolComp(*old, probe, values, true);
    const std::vector<std::string> lines = Lines(log.Text());
    // Ten lines come from the reverse call and one from the old model. Reverse lacks three of the
    // thirteen forward lines, the one with x and s and the two SYNC lines, so the tip follows at
    // index 3.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0].rfind("  ARM: 1 ", 0), 0u);
    EXPECT_EQ(lines[1], "step_n:  10 ");
    EXPECT_EQ(lines[3], " tip (mm):     0.0000     0.0000     0.0000");
    // The fourth number is the derived s: 200 - 0.012 = 199.988.
    EXPECT_EQ(lines[9],
              " Reverse VolComp:     200.00000       1.00000       2.00000     199.98800 ");
    EXPECT_EQ(lines[10].rfind("  ARM: 1 ", 0), 0u);
}

}  // namespace
