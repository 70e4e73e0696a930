// The methods against their formulas written out plainly (plain_corrections.h),
// bit for bit, over points that cross every table from before its first entry
// to beyond its last: a faster evaluation must not move a corrected point by
// a single unit in the last place.

#include "tests/volcomp/plain_corrections.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "kovra/volcomp/ept/ept_eval.h"
#include "kovra/volcomp/qnw/qnw_volcomp.h"
#include "tests/volcomp/comp_map_files.h"

namespace {

::testing::AssertionResult SameBits(const CPoint3& actual, const CPoint3& expected) {
    const double a[3] = {actual.x, actual.y, actual.z};
    const double e[3] = {expected.x, expected.y, expected.z};
    // Comparing bit patterns is stricter than ==: 0.0 against -0.0 fails here, while two NaNs with
    // the same bits pass. Only the first coordinate that differs is reported.
    for (int i = 0; i < 3; ++i) {
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(e[i])) {
            return ::testing::AssertionFailure()
                   << "coordinate " << i << ": " << a[i] << " instead of " << e[i] << " (by "
                   << a[i] - e[i] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Points along a skew line from -span to span, in steps that never repeat a
// table position exactly.
template <typename Check>
void AlongLine(double span, double stepSize, Check check) {
    // x accumulates the step and its rounding, which does no harm because both sides of a
    // comparison get the same point. A span of 300 with a step of 0.731 gives 821 points, the last
    // near x = 299.42.
    for (double x = -span; x <= span; x += stepSize) check(CPoint3(x, 0.37 * x + 3.1, -0.61 * x));
}

class QnwFormulas : public ::testing::TestWithParam<int> {};

// Writes a made-up map to disk, loads it through the method and compares each point with the plain
// formulas. These read the same loaded map, so the comparison is about the evaluation, not about
// reading the file.
TEST_P(QnwFormulas, BothDirectionsGiveThePlainResultBitForBit) {
    const int type = GetParam();
    compmap_test::TempFolder folder;
    compmap_test::MapFile file;
    file.typeCode = 128.0 + type;  // extended header
    file.linearCount = 40.0;
    // Along x the 40 entries reach from -200 to -200 + 39 * 10.5 = 209.5, so a line from -300 to
    // 300 leaves the table at both ends.
    for (int axis = 0; axis < 3; ++axis) {
        file.origin[axis] = -200.0 + 10.0 * axis;
        file.step[axis] = 10.5;
    }
    // The phase t gives each table other values, so a formula that reads the wrong table changes
    // the result.
    for (int t = 0; t < 23; ++t) {
        for (int i = 0; i < 40; ++i) file.linear[t].push_back(1e-5 * std::sin(0.3 * i + t));
    }
    for (int t = 0; t < 6; ++t) {
        for (int i = 0; i < 40; ++i) file.type3[t].push_back(1e-6 * std::cos(0.2 * i + t));
    }
    compmap_test::WriteBinary(folder.File("comp.dat"), file.Values());
    const std::string path = folder.File("comp.dat").string();

    const CPoint3 volOffset(0.5, -1.25, 2.0);
    QnwVolcomp method;
    method.SetParameters(nullptr, nullptr, 0, 0, 0, 0, volOffset);
    ASSERT_EQ(method.LoadCompensation(std::wstring(path.begin(), path.end()).c_str(), 0), 1);
    // The expected values are chosen by type, so the header code, 144 for type 16, must have come
    // back as that same type.
    ASSERT_EQ(method.Map()->modelType, type);

    const CPoint3 probe(12.0, -30.0, 150.0);
    AlongLine(300.0, 0.731, [&](const CPoint3& position) {
        CPoint3 point = position;
        method.CompensateFromCMM(probe, &point, &point);
        EXPECT_TRUE(SameBits(
            point, plain::QnwCorrection(*method.Map(), type, true, position, probe, volOffset)))
            << "from the machine at x = " << position.x;
        // The first call overwrote point, which is both input and output. Starting again from
        // position makes this a separate check, not a round trip.
        point = position;
        method.CompensateToCMM(probe, &point, &point);
        EXPECT_TRUE(SameBits(
            point, plain::QnwCorrection(*method.Map(), type, false, position, probe, volOffset)))
            << "to the machine at x = " << position.x;
    });
}

// Every family of formulas: 1; 8 and 16; 2 and 3 with their own tables; 0
// and 9 without them.
INSTANTIATE_TEST_SUITE_P(ModelTypes, QnwFormulas, ::testing::Values(0, 1, 2, 3, 8, 9, 16));

class EptFormulas : public ::testing::TestWithParam<int> {};

TEST_P(EptFormulas, BothDirectionsGiveThePlainResultBitForBit) {
    const int arm = GetParam();
    auto tables = std::make_unique<CompensTables>();
    tables->newLayout = true;
    for (int a = 0; a < 3; ++a) {
        CompensAxisHeader& h = tables->axis[a];
        h.origin = 12.7 * (a + 1);
        h.parameters[0] = 1e-6 * (a + 1);
        h.parameters[1] = 2e-7 * (a + 1);
        // Only the first axis carries the arm number in this slot; the plain formula gets the same
        // number as an argument, and the two must agree.
        h.parameters[2] = a == 0 ? arm : 1e-7;
        h.start = -1250.0 + 5.0 * a;
        h.squareness = 3.0 + a;
        h.step = 10.0;
        for (int c = 0; c < 6; ++c) {
            for (int i = 0; i < CompensTables::kNewPoints; ++i) {
                tables->newTables[a][c][i] = (c < 3 ? 0.002 : 2.0) * std::sin(0.05 * i + a + c);
            }
        }
    }
    tables->syncValid = 1;
    for (int i = 0; i < CompensTables::kSyncPoints; ++i) {
        tables->syncValues[i] = 0.001 * std::cos(0.1 * i);
    }
    tables->SyncS2X = 1500.0;
    tables->SyncX2C = 700.0;

    const CPoint3 volOffset(1.0, 2.0, 3.0);
    const double probe[3] = {5.0, -7.0, 150.0};
    const CPoint3 probePoint(probe[0], probe[1], probe[2]);
    AlongLine(1400.0, 0.913, [&](const CPoint3& position) {
        // What CompensateFromCMM hands the evaluation for one point as in
        // and out.
        double values[4] = {position.x - volOffset.x, position.y - volOffset.y,
                            position.z - volOffset.z, position.x - volOffset.x};
        EvaluateVolComp(*tables, probe, values, true);
        EXPECT_TRUE(
            SameBits(CPoint3(values[0], values[1], values[2]),
                     plain::EptCorrection(*tables, arm, true, position, probePoint, volOffset)))
            << "forward at x = " << position.x;
        // Forward input has the offset already taken off, reverse input is the raw position: at x
        // = -1400 the first value is -1401 forward and -1400 in reverse. The plain formula takes
        // the position and the offset separately in both directions.
        double reverse[4] = {position.x, position.y, position.z, position.x};
        EvaluateVolComp(*tables, probe, reverse, false);
        EXPECT_TRUE(
            SameBits(CPoint3(reverse[0], reverse[1], reverse[2]),
                     plain::EptCorrection(*tables, arm, false, position, probePoint, volOffset)))
            << "reverse at x = " << position.x;
    });
}

INSTANTIATE_TEST_SUITE_P(ArmNumbers, EptFormulas, ::testing::Values(1, 2, 3, 4));

}  // namespace
