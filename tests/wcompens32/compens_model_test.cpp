/*
 * Tests the reader of arm error files and the position correction built on it. ReadArmErrors picks
 * the section of one arm from a text file and fills an ArmErrors, which Compensate then applies to
 * a position in place, for a given mode and direction. The reading tests cover arm selection, the
 * separate result codes and a list of malformed files. The correction tests use one full set of
 * errors and check sums worked out by hand, the extra offset, the switched-off mode and the round
 * trip between the two directions.
 */
#include "outside/wcompens32/compens_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "tests/wcompens32/wcompens32_files.h"

namespace {

using wcompens::ArmErrors;
using wcompens_test::TempFolder;

constexpr double kTolerance = 1e-9;  // mm

// Errors whose every term moves the test position by a different amount.
const char* kFullArm =
    "wcompens32 1   # keywords in any case\r\n"
    "\r\n"
    "arm 3\r\n"
    "OFFSET  0.010 -0.020 0.005\r\n"
    "SCALE   10 -20 5\r\n"
    "SQUARE  4 -2 3\r\n"
    "TILT    6 -8 2\r\n";

// Loads arm 3, the one section in the text. The header in lower case, the comment, the blank line
// and the "\r\n" endings are accepted on the way, so every test using this also checks them.
ArmErrors LoadFull(const TempFolder& folder) {
    ArmErrors errors;
    EXPECT_EQ(wcompens::ReadArmErrors(folder.Write("full.txt", kFullArm), 3, errors),
              wcompens::kOk);
    return errors;
}

TEST(CompensModel, ReadsTheSectionOfTheRequestedArm) {
    TempFolder folder;
    const std::string file = folder.Write("arms.txt", wcompens_test::kTwoArms);
    ArmErrors first;
    ArmErrors second;
    ASSERT_EQ(wcompens::ReadArmErrors(file, 1, first), wcompens::kOk);
    ASSERT_EQ(wcompens::ReadArmErrors(file, 2, second), wcompens::kOk);
    // The third offset differs between the arms in sign and size, so reading the wrong section
    // shows at once.
    EXPECT_DOUBLE_EQ(first.offset[2], 0.030);
    EXPECT_DOUBLE_EQ(second.offset[2], -0.300);
    EXPECT_DOUBLE_EQ(second.scale[0], 0.0);
}

TEST(CompensModel, MissingFileFolderAndMissingArmHaveTheirOwnResults) {
    TempFolder folder;
    ArmErrors errors;
    EXPECT_EQ(wcompens::ReadArmErrors((folder.Path() / "none.txt").string(), 1, errors),
              wcompens::kCannotOpen);
    EXPECT_EQ(wcompens::ReadArmErrors(folder.Path().string(), 1, errors), wcompens::kCannotOpen)
        << "a folder";
    EXPECT_EQ(wcompens::ReadArmErrors(folder.Write("arms.txt", wcompens_test::kTwoArms), 3, errors),
              wcompens::kUnknownArm);
}

// The description serves twice: as the text printed on failure and, with spaces replaced, as the
// test name. It must therefore be unique.
struct BadFile {
    const char* what;
    const char* text;
};

void PrintTo(const BadFile& file, std::ostream* out) {
    *out << file.what;
}

class CompensModelBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(CompensModelBadFile, IsRejectedWithItsLine) {
    TempFolder folder;
    ArmErrors errors;
    // A marker value that none of the files contains. It must survive the failed read, so results
    // may reach the caller only after the whole file has been accepted.
    errors.offset[0] = 7.0;
    std::string reason;
    EXPECT_EQ(wcompens::ReadArmErrors(folder.Write("bad.txt", GetParam().text), 1, errors, &reason),
              wcompens::kBadFile);
    EXPECT_NE(reason.find("line "), std::string::npos) << reason;
    EXPECT_EQ(errors.offset[0], 7.0) << "a rejected file must leave the caller's errors alone";
}

// Arm 1 is requested in every case. In "bad other arm" its section is fine and the fault lies in
// arm 2, so the whole file is checked, not just the wanted part. 1e999 is too large for a double
// and counts as not finite. "arm twice" repeats a number with another arm in between.
INSTANTIATE_TEST_SUITE_P(
    Files, CompensModelBadFile,
    ::testing::Values(BadFile{"empty", ""}, BadFile{"no header", "ARM 1\nOFFSET 0 0 0\n"},
                      BadFile{"other version", "WCOMPENS32 2\nARM 1\n"},
                      BadFile{"unknown keyword", "WCOMPENS32 1\nARM 1\nROLL 1 2 3\n"},
                      BadFile{"two numbers", "WCOMPENS32 1\nARM 1\nOFFSET 1 2\n"},
                      BadFile{"four numbers", "WCOMPENS32 1\nARM 1\nOFFSET 1 2 3 4\n"},
                      BadFile{"not a number", "WCOMPENS32 1\nARM 1\nSCALE 1 x 3\n"},
                      BadFile{"not finite", "WCOMPENS32 1\nARM 1\nSCALE 1 1e999 3\n"},
                      BadFile{"before any arm", "WCOMPENS32 1\nOFFSET 1 2 3\nARM 1\n"},
                      BadFile{"arm twice", "WCOMPENS32 1\nARM 1\nARM 2\nARM 1\n"},
                      BadFile{"fractional arm", "WCOMPENS32 1\nARM 1.5\n"},
                      BadFile{"scale too large", "WCOMPENS32 1\nARM 1\nSCALE 0 100000 0\n"},
                      BadFile{"bad other arm", "WCOMPENS32 1\nARM 1\nARM 2\nTILT 1 2\n"}),
    [](const ::testing::TestParamInfo<BadFile>& param) {
        // gtest accepts only letters, digits and underscores in parameter names, so the spaces
        // have to go.
        std::string name = param.param.what;
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        return name;
    });

TEST(CompensModel, FromMachineSubtractsEveryTermOfTheError) {
    TempFolder folder;
    const ArmErrors errors = LoadFull(folder);
    const double extra[3] = {0.0, 0.0, 0.0};
    // The probe lies along Z alone, so just the first two TILT values enter the sums below.
    const double probe[3] = {0.0, 0.0, 100.0};

    // x: 0.010 + (10*1000 + 4*500 - 2*-200) um/m - 8 urad * 100 mm = 0.0216
    // y: -0.020 + (-20*500 + 3*-200) um/m - 6 urad * 100 mm = -0.0312
    // z: 0.005 + 5 * -200 um/m = 0.004
    double full[3] = {1000.0, 500.0, -200.0};
    ASSERT_EQ(wcompens::Compensate(errors, wcompens::kModeFull, extra, wcompens::kFromMachine,
                                   probe, full),
              wcompens::kOk);
    EXPECT_NEAR(full[0], 999.9784, kTolerance);
    EXPECT_NEAR(full[1], 500.0312, kTolerance);
    EXPECT_NEAR(full[2], -200.004, kTolerance);

    // Without the probe's tilt terms.
    double geometry[3] = {1000.0, 500.0, -200.0};
    // Leaving out the tilt raises the X error from 0.0216 to 0.0224 and changes the Y error from
    // -0.0312 to -0.0306. Z has no tilt term here and stays the same.
    wcompens::Compensate(errors, wcompens::kModeGeometry, extra, wcompens::kFromMachine, probe,
                         geometry);
    EXPECT_NEAR(geometry[0], 999.9776, kTolerance);
    EXPECT_NEAR(geometry[1], 500.0306, kTolerance);
    EXPECT_NEAR(geometry[2], -200.004, kTolerance);
}

TEST(CompensModel, ExtraOffsetAddsToTheFileOffsetAndModeOffPassesUnchanged) {
    TempFolder folder;
    const ArmErrors errors = LoadFull(folder);
    const double extra[3] = {1.0, 2.0, 3.0};
    const double probe[3] = {0.0, 0.0, 0.0};
    // At the origin the scale and squareness terms vanish and the zero probe removes the tilt,
    // leaving the two offsets: X is -(0.010 + 1) and Y is -(-0.020 + 2) = -1.980.
    double p[3] = {0.0, 0.0, 0.0};
    wcompens::Compensate(errors, wcompens::kModeGeometry, extra, wcompens::kFromMachine, probe, p);
    EXPECT_NEAR(p[0], -1.010, kTolerance);
    EXPECT_NEAR(p[1], -1.980, kTolerance);
    EXPECT_NEAR(p[2], -3.005, kTolerance);

    for (int direction : {wcompens::kFromMachine, wcompens::kToMachine}) {
        double q[3] = {100.0, 200.0, 300.0};
        wcompens::Compensate(errors, wcompens::kModeOff, extra, direction, probe, q);
        // Exact comparison is right here, because the position must pass through without any
        // arithmetic. The extra offset is still nonzero and must be ignored too.
        EXPECT_EQ(q[0], 100.0);
        EXPECT_EQ(q[1], 200.0);
        EXPECT_EQ(q[2], 300.0);
    }
}

TEST(CompensModel, ToMachineInvertsFromMachineInEveryMode) {
    TempFolder folder;
    const ArmErrors errors = LoadFull(folder);
    const double extra[3] = {0.002, -0.001, 0.0005};
    const double probe[3] = {-40.0, 25.0, 150.0};
    for (int mode : {wcompens::kModeFull, wcompens::kModeGeometry}) {
        const double reading[3] = {-1234.5, 876.25, 455.0};
        double p[3] = {reading[0], reading[1], reading[2]};
        wcompens::Compensate(errors, mode, extra, wcompens::kFromMachine, probe, p);
        EXPECT_GT(std::abs(p[0] - reading[0]), 1e-4) << "the example must move the point";
        wcompens::Compensate(errors, mode, extra, wcompens::kToMachine, probe, p);
        // The bound is tight enough to demand a real inverse. Adding back the error evaluated at
        // the corrected point would miss Y by about 7e-7 mm, the 0.037 mm shift times the scale of
        // 20 um/m.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], reading[i], 1e-10) << "mode " << mode;
    }
}

TEST(CompensModel, UnknownDirectionLeavesThePosition) {
    TempFolder folder;
    // The offsets are nonzero, so a correction applied before the direction is rejected would show
    // in the position.
    const ArmErrors errors = LoadFull(folder);
    const double extra[3] = {0.0, 0.0, 0.0};
    const double probe[3] = {0.0, 0.0, 0.0};
    double p[3] = {1.0, 2.0, 3.0};
    EXPECT_EQ(wcompens::Compensate(errors, wcompens::kModeFull, extra, 2, probe, p),
              wcompens::kUnknownDirection);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[1], 2.0);
    EXPECT_EQ(p[2], 3.0);
}

}  // namespace
