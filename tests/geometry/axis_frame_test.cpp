/*
 * Checks the right-handed frame CAxisFrame builds from a shank direction and an origin: row 2 is
 * the normalized direction and rows 0 and 1 complete it. The tests compare rows for chosen
 * directions, then use the same matrix to rotate a vector and to pass through an archive. Each
 * test builds its own frames, so they share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kovra/geometry/axis_frame.h"

namespace {

void ExpectRow(const CAxisFrame& frame, int row, double x, double y, double z) {
    EXPECT_NEAR(frame.matrix[row][0], x, 1e-12) << "row " << row;
    EXPECT_NEAR(frame.matrix[row][1], y, 1e-12) << "row " << row;
    EXPECT_NEAR(frame.matrix[row][2], z, 1e-12) << "row " << row;
}

// With Y as reference, row 0 is Y x direction: (0,1,0) x (0,0,-1) = (-1,0,0), and row 1 comes out
// as Y itself.
TEST(AxisFrame, ShankAlongMinusZSpansXAndY) {
    const CAxisFrame frame(CPoint3(0, 0, -1), CPoint3(0, 0, 0));
    ExpectRow(frame, 0, -1, 0, 0);
    ExpectRow(frame, 1, 0, 1, 0);
    ExpectRow(frame, 2, 0, 0, -1);
}

// A Y reference would be parallel to this shank and give a zero cross product, so Z steps in:
// (0,0,1) x (0,1,0) = (-1,0,0). The length 2 must not reach row 2.
TEST(AxisFrame, ShankAlongPlusYSwitchesReferenceToZ) {
    const CAxisFrame frame(CPoint3(0, 2, 0), CPoint3(0, 0, 0));
    ExpectRow(frame, 0, -1, 0, 0);
    ExpectRow(frame, 1, 0, 0, 1);
    ExpectRow(frame, 2, 0, 1, 0);
}

TEST(AxisFrame, RowsOfAnObliqueShankAreOrthonormal) {
    const CAxisFrame frame(CPoint3(1, -2, 3), CPoint3(5, 6, 7));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double dot = 0;
            for (int k = 0; k < 3; ++k) dot += frame.matrix[i][k] * frame.matrix[j][k];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
        }
    }
    EXPECT_EQ(frame.origin[0], 5);
    EXPECT_EQ(frame.origin[2], 7);
}

TEST(AxisFrame, ZeroDirectionLeavesZeroRows) {
    const CAxisFrame frame(CPoint3(0, 0, 0), CPoint3(0, 0, 0));
    for (const auto& row : frame.matrix) {
        for (double v : row) EXPECT_FALSE(std::isnan(v));
    }
    ExpectRow(frame, 2, 0, 0, 0);
}

TEST(AxisFrame, RotateVectorIgnoresOriginAndWorksInPlace) {
    const CAxisFrame frame(CPoint3(0, 0, -1), CPoint3(100, 100, 100));
    double v[3] = {0.5, 0.25, 2.0};
    frame.RotateVector(v, v);
    EXPECT_DOUBLE_EQ(v[0], -0.5);
    EXPECT_DOUBLE_EQ(v[1], 0.25);
    EXPECT_DOUBLE_EQ(v[2], -2.0);
}

TEST(AxisFrame, SerializeWritesOriginThenMatrixAsTwelveDoubles) {
    CAxisFrame frame(CPoint3(0, 0, -1), CPoint3(1, 2, 3));
    CMemFile file;
    {
        // The inner scope destroys the storing archive before the bytes are counted.
        CArchive out(&file, CArchive::store);
        frame.Serialize(out);
    }
    ASSERT_EQ(file.Data().size(), 96u);
    double raw[12];
    std::memcpy(raw, file.Data().data(), sizeof raw);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[2], 3);
    EXPECT_EQ(raw[3], -1);   // row 0, x
    EXPECT_EQ(raw[11], -1);  // row 2, z

    file.SeekToBegin();
    // Starts from another direction and origin, so a match can come only from the loaded data.
    CAxisFrame loaded(CPoint3(1, 0, 0), CPoint3(0, 0, 0));
    CArchive in(&file, CArchive::load);
    loaded.Serialize(in);
    EXPECT_EQ(std::memcmp(loaded.matrix, frame.matrix, sizeof frame.matrix), 0);
    EXPECT_EQ(loaded.origin[1], 2);
}

}  // namespace
