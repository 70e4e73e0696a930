/*
 * Checks how axis codes become an index and a sign per axis, and how MapAxes applies them to a
 * vector. SetCodes stores the three codes in globals and runs InitializeScaleAxis, which fills the
 * shared axisMapping; Map and GetAxisPointMapping then work from that state. It outlives a test,
 * so each test that maps sets its own codes first, and the one expecting zeros needs a process
 * where none were set.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kovra/driver/exports.h"
#include "kovra/geometry/axis_mapping.h"
#include "kovra/settings/settings.h"
#include "kovra/setup/scale_axis.h"

namespace {

struct Vector {
    double x, y, z;
};

// The codes alone change nothing in the mapping: InitializeScaleAxis has to run after them to
// derive the indices.
void SetCodes(int x, int y, int z) {
    AxisX = static_cast<std::uint8_t>(x);
    AxisY = static_cast<std::uint8_t>(y);
    AxisZ = static_cast<std::uint8_t>(z);
    InitializeScaleAxis();
}

Vector Map(Vector v, int toMachine) {
    double a[3] = {v.x, v.y, v.z};
    MapAxes(a, toMachine);
    return {a[0], a[1], a[2]};
}

// Both expected vectors are made from the same input, so toArm is not the way back from toMachine.
struct MappingCase {
    int codes[3];
    Vector in;
    Vector toMachine;
    Vector toArm;
};

// Printed as the axis codes, not as raw bytes.
void PrintTo(const MappingCase& c, std::ostream* out) {
    *out << "codes " << c.codes[0] << "," << c.codes[1] << "," << c.codes[2];
}

class AxisMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(AxisMapping, MapsBothDirections) {
    const MappingCase& c = GetParam();
    SetCodes(c.codes[0], c.codes[1], c.codes[2]);
    const Vector m = Map(c.in, 1);
    // Exact comparison holds because the mapping only moves and negates whole numbers, without
    // rounding.
    EXPECT_EQ(m.x, c.toMachine.x);
    EXPECT_EQ(m.y, c.toMachine.y);
    EXPECT_EQ(m.z, c.toMachine.z);
    const Vector a = Map(c.in, 0);
    EXPECT_EQ(a.x, c.toArm.x);
    EXPECT_EQ(a.y, c.toArm.y);
    EXPECT_EQ(a.z, c.toArm.z);
}

INSTANTIATE_TEST_SUITE_P(Codes, AxisMapping,
                         ::testing::Values(
                             // The defaults leave a vector as it is.
                             MappingCase{{0, 2, 4}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
                             // An odd code negates its coordinate in either direction.
                             MappingCase{{1, 2, 4}, {1, 2, 3}, {-1, 2, 3}, {-1, 2, 3}},
                             // X and Y swapped: its own inverse.
                             MappingCase{{2, 0, 4}, {1, 2, 3}, {2, 1, 3}, {2, 1, 3}},
                             // A three-cycle: the reverse direction applies the same permutation.
                             MappingCase{{2, 4, 0}, {1, 2, 3}, {2, 3, 1}, {2, 3, 1}}),
                         [](const auto& param) {
                             // The codes are joined without separators because gtest allows no
                             // commas or spaces in a test name: 2, 4, 0 gives Codes240.
                             const int* codes = param.param.codes;
                             return "Codes" + std::to_string(codes[0]) + std::to_string(codes[1]) +
                                    std::to_string(codes[2]);
                         });

// Codes 2, 4, 0 take the outputs from inputs 1, 2 and 0, so (1, 2, 3) becomes (2, 3, 1). The
// reverse picks by the same indices and gives (3, 1, 2), not the start.
TEST(AxisMappingCycle, ReverseOfThreeCycleDoesNotUndoIt) {
    SetCodes(2, 4, 0);
    const Vector back = Map({2, 3, 1}, 0);
    EXPECT_EQ(back.x, 3);
    EXPECT_EQ(back.y, 1);
    EXPECT_EQ(back.z, 2);
}

TEST(AxisMappingSwap, ReverseUndoesForward) {
    SetCodes(2, 0, 4);
    const Vector back = Map(Map({1, 2, 3}, 1), 0);
    EXPECT_EQ(back.x, 1);
    EXPECT_EQ(back.y, 2);
    EXPECT_EQ(back.z, 3);
}

TEST(AxisMappingRange, IndexAboveTwoFeedsZeroInsteadOfReadingPastTheInput) {
    SetCodes(0, 2, 7);  // code 7: index 3
    EXPECT_EQ(axisMapping[2].load(), 3);
    const Vector m = Map({1, 2, 3}, 1);
    EXPECT_EQ(m.x, 1);
    EXPECT_EQ(m.y, 2);
    EXPECT_EQ(m.z, 0);  // and code 7 is odd: -0.0 compares equal
    const Vector a = Map({1, 2, 3}, 0);
    EXPECT_EQ(a.z, 0);
}

TEST(GetAxisPointMapping, WritesZerosBeforeInitialisation) {
    // Filled with 9 so that zeros afterwards can only have been written by the call.
    int values[6] = {9, 9, 9, 9, 9, 9};
    GetAxisPointMapping(values);
    for (int v : values) EXPECT_EQ(v, 0);
}

TEST(GetAxisPointMapping, WritesIndicesThenCodes) {
    SetCodes(0, 2, 4);
    int values[6] = {};
    GetAxisPointMapping(values);
    // Each index is its code halved: codes 0, 2, 4 give 0, 1, 2, followed by the codes themselves.
    const int expected[6] = {0, 1, 2, 0, 2, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], expected[i]) << i;
}

}  // namespace
