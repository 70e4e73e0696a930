/*
 * Checks CPoint3 as a value type: normalizing, arithmetic, its view as three doubles, and its
 * archive format. The degenerate inputs matter most, since a zero or not-a-number length and a
 * null array all have a defined result. Each test builds its own points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "kovra/geometry/point3.h"

namespace {

TEST(Point3, MakeUnitOfZeroLeavesUnitZAndReturnsZero) {
    CPoint3 p;
    EXPECT_EQ(p.MakeUnit(), 0.0);
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(p.z, 1.0);
}

// A length that is not a number ends like a zero length, with z set to 1, but x and y are left
// alone, so the bad x stays visible to the caller.
TEST(Point3, MakeUnitOfNotANumberKeepsXAndYAndSetsZ) {
    CPoint3 p(std::numeric_limits<double>::quiet_NaN(), 2.0, 3.0);
    p.MakeUnit();
    EXPECT_TRUE(std::isnan(p.x));
    EXPECT_EQ(p.y, 2.0);
    EXPECT_EQ(p.z, 1.0);
}

TEST(Point3, MakeUnitScalesAndReturnsLength) {
    CPoint3 p(3.0, 0.0, 4.0);
    EXPECT_DOUBLE_EQ(p.MakeUnit(), 5.0);
    EXPECT_DOUBLE_EQ(p.x, 0.6);
    EXPECT_DOUBLE_EQ(p.y, 0.0);
    EXPECT_DOUBLE_EQ(p.z, 0.8);
}

// The casts give the null a pointer type, so the array constructor and array assignment are the
// ones under test.
TEST(Point3, NullArrayGivesOrigin) {
    const CPoint3 built(static_cast<const double*>(nullptr));
    EXPECT_EQ(built.x, 0.0);
    EXPECT_EQ(built.z, 0.0);
    CPoint3 assigned(1.0, 2.0, 3.0);
    assigned = static_cast<const double*>(nullptr);
    EXPECT_EQ(assigned.x, 0.0);
    EXPECT_EQ(assigned.y, 0.0);
    EXPECT_EQ(assigned.z, 0.0);
}

TEST(Point3, ArithmeticIsComponentwise) {
    const CPoint3 a(1.0, 2.0, 3.0);
    const CPoint3 b(0.5, -1.0, 4.0);
    const CPoint3 sum = a + b;
    const CPoint3 difference = a - b;
    EXPECT_EQ(sum.x, 1.5);
    EXPECT_EQ(sum.y, 1.0);
    EXPECT_EQ(sum.z, 7.0);
    EXPECT_EQ(difference.z, -1.0);

    CPoint3 c = a;
    const double array[3] = {1.0, 1.0, 1.0};
    c -= array;
    c *= 2.0;
    EXPECT_EQ(c.x, 0.0);
    EXPECT_EQ(c.y, 2.0);
    EXPECT_EQ(c.z, 4.0);
    EXPECT_DOUBLE_EQ(CPoint3(2.0, 3.0, 6.0).Magnitude(), 7.0);
}

TEST(Point3, ConvertsToItsThreeContiguousDoubles) {
    CPoint3 p(7.0, 8.0, 9.0);
    double* v = p;
    EXPECT_EQ(v[0], 7.0);
    EXPECT_EQ(v[2], 9.0);
    v[1] = -1.0;
    EXPECT_EQ(p.y, -1.0);
}

// 0.1 has no exact binary form and nextafter(1, 2) differs from 1 in the last bit, so a pass
// through float or short text would show. memcmp also relies on x, y and z lying next to each
// other.
TEST(Point3, SerializeRoundTripsBitForBit) {
    const CPoint3 original(0.1, -1e-300, std::nextafter(1.0, 2.0));
    CMemFile file;
    CPoint3 copy = original;
    {
        CArchive out(&file, CArchive::store);
        copy.Serialize(out);
    }
    EXPECT_EQ(file.Data().size(), 3 * sizeof(double));
    file.SeekToBegin();
    CPoint3 loaded;
    CArchive in(&file, CArchive::load);
    loaded.Serialize(in);
    EXPECT_EQ(std::memcmp(&loaded.x, &original.x, 3 * sizeof(double)), 0);
}

TEST(Point3, RunTimeClassIsObjects) {
    const CPoint3 p;
    EXPECT_EQ(p.GetRuntimeClass(), RUNTIME_CLASS(CObject));
}

}  // namespace
