// The shank vector published as its angles and the pass's axis mapping: what
// the timer loads is the vector the reader would have stored.

#include "kovra/driver/shank.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <ostream>

namespace {

struct ShankCase {
    double angle6;
    double angle5;
    std::array<std::uint8_t, kAxisMappingSize> mapping;  // index bytes, then codes
    CPoint3 expected;                                    // machine axes
};

void PrintTo(const ShankCase& c, std::ostream* out) {
    *out << "angles 6 and 5 " << c.angle6 << ", " << c.angle5 << ", mapping";
    for (const std::uint8_t byte : c.mapping) *out << ' ' << static_cast<int>(byte);
}

class PublishedShank : public ::testing::TestWithParam<ShankCase> {
protected:
    void TearDown() override {
        for (auto& byte : axisMapping) byte.store(0);
    }
};

TEST_P(PublishedShank, LoadsTheVectorOfTheStoredAnglesAndMapping) {
    const ShankCase& c = GetParam();
    for (int i = 0; i < kAxisMappingSize; ++i) axisMapping[i].store(c.mapping[i]);
    ShankSnapshot snapshot;
    snapshot.StoreFromSoleWriter(c.angle6, c.angle5, AxisMap::Current());
    // A later change of the mapping does not reach a stored vector.
    axisMapping[0].store(2);
    const CPoint3 loaded = snapshot.Load();
    EXPECT_NEAR(loaded.x, c.expected.x, 1e-12);
    EXPECT_NEAR(loaded.y, c.expected.y, 1e-12);
    EXPECT_NEAR(loaded.z, c.expected.z, 1e-12);

    // Bit for bit the vector made at once and mapped by the mapping of then.
    for (int i = 0; i < kAxisMappingSize; ++i) axisMapping[i].store(c.mapping[i]);
    CPoint3 direct = ArmShank(c.angle6, c.angle5);
    MapAxes(direct, 1);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(loaded.x), std::bit_cast<std::uint64_t>(direct.x));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(loaded.y), std::bit_cast<std::uint64_t>(direct.y));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(loaded.z), std::bit_cast<std::uint64_t>(direct.z));
}

INSTANTIATE_TEST_SUITE_P(AnglesAndMappings, PublishedShank,
                         ::testing::Values(ShankCase{0, 0, {0, 1, 2, 0, 2, 4}, CPoint3(0, 0, -1)},
                                           ShankCase{90, 90, {0, 1, 2, 0, 2, 4}, CPoint3(0, -1, 0)},
                                           // X and Y swapped.
                                           ShankCase{90, 90, {1, 0, 2, 2, 0, 4}, CPoint3(-1, 0, 0)},
                                           // X negated.
                                           ShankCase{90, 0, {0, 1, 2, 1, 2, 4}, CPoint3(-1, 0, 0)},
                                           // Z from an index with no input: 0.
                                           ShankCase{0, 0, {0, 1, 3, 0, 2, 6}, CPoint3(0, 0, 0)}));

TEST(PublishedShankBeforeAnyStore, IsZero) {
    const ShankSnapshot snapshot;
    const CPoint3 loaded = snapshot.Load();
    EXPECT_EQ(loaded.x, 0.0);
    EXPECT_EQ(loaded.y, 0.0);
    EXPECT_EQ(loaded.z, 0.0);
}

}  // namespace
