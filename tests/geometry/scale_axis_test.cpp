/*
 * Checks the answer InitializeScaleAxis gives for a set of axis codes and scales, and what it
 * leaves behind. Its inputs are the globals AxisX, AxisY, AxisZ and scaleVector, which must be set
 * before the call; its outputs are the answer, the indices in axisMapping and, with a log open, a
 * text record. The indices and the record are written even when the answer reports an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "kovra/geometry/axis_mapping.h"
#include "kovra/host/host.h"
#include "kovra/settings/settings.h"
#include "kovra/setup/scale_axis.h"
#include "kovra/terminal/terminal.h"
#include "tests/support/temp_folder.h"

namespace {

struct ScaleCase {
    int codes[3];
    CPoint3 scale;
    int result;
};

// Printed as its codes, scales and answer, not as raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << "codes " << c.codes[0] << "," << c.codes[1] << "," << c.codes[2] << " scales "
         << c.scale.x << "," << c.scale.y << "," << c.scale.z << " answer " << c.result;
}

class ScaleAxis : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleAxis, StoresIndicesAndAnswersWhetherCodesAndScalesMakeSense) {
    const ScaleCase& c = GetParam();
    AxisX = static_cast<std::uint8_t>(c.codes[0]);
    AxisY = static_cast<std::uint8_t>(c.codes[1]);
    AxisZ = static_cast<std::uint8_t>(c.codes[2]);
    scaleVector = c.scale;
    EXPECT_EQ(InitializeScaleAxis(), c.result);
    // Checked for refused codes too: code 7 is stored as index 3, although the answer is
    // kScaleAxisBadCodes.
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(axisMapping[axis].load(), c.codes[axis] >> 1);
}

// NaN compares unequal to everything, zero included, so a plain test against zero would let it
// through; the last case below expects it to be answered like a zero scale.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The scale outranks the codes: 0, 1, 4 uses index 0 twice and is a bad set with scales of 1, but
// with zero scales the answer is kScaleAxisZeroScale.
INSTANTIATE_TEST_SUITE_P(
    Codes, ScaleAxis,
    ::testing::Values(ScaleCase{{0, 2, 4}, CPoint3(1, 1, 1), kScaleAxisOk},
                      ScaleCase{{1, 2, 4}, CPoint3(1, 1, 1), kScaleAxisOk},  // X reversed
                      ScaleCase{{2, 0, 4}, CPoint3(1, 1, 1), kScaleAxisOk},  // X and Y swapped
                      ScaleCase{{0, 1, 4}, CPoint3(1, 1, 1), kScaleAxisBadCodes},   // both from 0
                      ScaleCase{{0, 2, 7}, CPoint3(1, 1, 1), kScaleAxisBadCodes},   // index 3
                      ScaleCase{{0, 2, 6}, CPoint3(1, 1, 1), kScaleAxisBadCodes},   // above 5
                      ScaleCase{{0, 1, 4}, CPoint3(0, 0, 0), kScaleAxisZeroScale},  // at load
                      ScaleCase{{0, 2, 4}, CPoint3(1, kNaN, 1), kScaleAxisZeroScale}));

TEST(ScaleAxisLog, WritesIndicesCodesAndScales) {
    kovra_test::TempFolder folder("scale");
    const std::filesystem::path log = folder.File("log.txt");
    ASSERT_EQ(debug.OpenLogFile(log.wstring().c_str(), nullptr, nullptr), 1);
    AxisX = 2;
    AxisY = 0;
    AxisZ = 5;
    scaleVector = CPoint3(0, 0, 0);
    EXPECT_EQ(InitializeScaleAxis(), kScaleAxisZeroScale);
    // Closed before reading back, so the check does not depend on when the log reaches the disk.
    debug.CloseLogFile();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // Codes 2, 0, 5 halve to indices 1, 0, 2, which stand first in the record. A search is used,
    // so other text around the record does not matter.
    EXPECT_NE(text.str().find("InitializeScaleAxis\r\n   axis 1, 0, 2 and 2, 0, 5\r\n"
                              "    0.000000, 0.000000, 0.000000\r\n"),
              std::string::npos)
        << text.str();
}

}  // namespace
