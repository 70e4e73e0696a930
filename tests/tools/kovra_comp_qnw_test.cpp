// kovra-comp with the QNW grid map (method 14) and the example maps.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/kovra_comp_runner.h"

using kovra_comp_test::kExamples;
using kovra_comp_test::Numbers;
using kovra_comp_test::ReadWhole;
using kovra_comp_test::RunKovraComp;
using kovra_comp_test::TempFolder;

namespace {

// A grid over the maps and a little beyond them. No point lies within a
// correction of a table's last entry: the lookup jumps back to the entry
// before it there, so a round trip across it does not come home.
std::string GridPoints() {
    std::string text = "# x y z\n";
    char line[100];
    for (double x = -640.3; x <= 710.0; x += 223.7) {
        for (double y = -650.0; y <= 700.0; y += 270.0) {
            for (double z = -650.0; z <= 700.0; z += 337.5) {
                std::snprintf(line, sizeof line, "%.3f %.3f %.3f\n", x, y, z + 0.125);
                text += line;
            }
        }
    }
    return text;
}

double Distance(const std::vector<double>& a, const std::vector<double>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Neither direction iterates, so a point corrected from the machine and
// back lands off its start by the change of the error over the correction
// itself: a small part of the correction.
TEST(KovraCompQnw, ExampleMapsRoundTripHomeWithinTheModelsError) {
    const std::string input = GridPoints();
    const auto start = Numbers(input);
    for (const char* example : {"comp/qnw", "comp/qnw-type3"}) {
        SCOPED_TRACE(example);
        const std::string dir = (kExamples / example).string();
        // CompensFileName is not used by method 14.
        const std::vector<std::string> common = {"--method", "14",      "--dir",  dir,
                                                 "--probe",  "0,0,150", "--file", "other.dat"};
        const auto corrected = RunKovraComp(common, input);
        ASSERT_EQ(corrected.status, 0) << corrected.err;
        std::vector<std::string> back = common;
        back.push_back("--to-cmm");
        const auto home = RunKovraComp(back, corrected.out);
        ASSERT_EQ(home.status, 0) << home.err;

        const auto out = Numbers(corrected.out);
        const auto returned = Numbers(home.out);
        ASSERT_EQ(out.size(), start.size() - 1);  // the comment line
        ASSERT_EQ(returned.size(), out.size());
        double largest = 0.0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto& from = start[i + 1];
            ASSERT_EQ(out[i].size(), 3u);
            ASSERT_EQ(returned[i].size(), 3u);
            const double correction = Distance(from, out[i]);
            largest = std::max(largest, correction);
            EXPECT_LE(Distance(from, returned[i]), 0.01 * correction) << "point " << i;
        }
        EXPECT_GT(largest, 0.005);  // mm: the maps do correct
    }
}

TEST(KovraCompQnw, MissingMapPrintsTheMethodsMessagesAndFails) {
    TempFolder empty;
    const auto run = RunKovraComp({"--method", "14", "--dir", empty.Path().string()}, "1 2 3\n");
    EXPECT_EQ(run.status, 1);
    const auto message = run.err.find("host message 44163");
    const auto box = run.err.find("host message box 44342");
    ASSERT_NE(message, std::string::npos) << run.err;
    ASSERT_NE(box, std::string::npos) << run.err;
    EXPECT_LT(message, box);
    EXPECT_EQ(run.out, "");
}

TEST(KovraCompQnw, LogOfTheRunHoldsTheLoadingLinesAndTheTraces) {
    TempFolder caller;
    const std::string dir = (kExamples / "comp/qnw-type3").string();
    // The log name is the caller's, not relative to --dir.
    const auto noted =
        RunKovraComp({"--method", "14", "--dir", dir, "--rotab-present", "--log", "noted.txt"},
                     "100 200 300\n", caller.Path());
    ASSERT_EQ(noted.status, 0) << noted.err;
    const auto quiet = RunKovraComp(
        {"--method", "14", "--dir", dir, "--rotab-present", "--rotab-flag2", "--log", "quiet.txt"},
        "100 200 300\n", caller.Path());
    ASSERT_EQ(quiet.status, 0) << quiet.err;

    const std::string log = ReadWhole(caller.File("noted.txt"));
    EXPECT_NE(log.find("CMM=KOVRA QNW_Volcomp Filename=[comp.dat], nResult=1\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("QnwVolcomp Entering CompensateFromCMM with in=(100.000000 200.000000 "
                       "300.000000), out=(100.000000 200.000000 300.000000)\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("QnwVolcomp: exiting CompensateFromCMM with in=("), std::string::npos);
    const std::string rotab =
        "CMM=KOVRA Q&W volcomp - rotab present and compmap includes rotary comp data";
    EXPECT_NE(log.find(rotab), std::string::npos);
    EXPECT_EQ(ReadWhole(caller.File("quiet.txt")).find(rotab), std::string::npos);
    EXPECT_EQ(noted.out, quiet.out);
}

TEST(KovraCompQnw, SecondDrivePositionLeavesTheCorrectionAlone) {
    const std::string dir = (kExamples / "comp/qnw").string();
    const auto three = RunKovraComp({"--method", "14", "--dir", dir}, "120 -40 15\n");
    const auto four = RunKovraComp({"--method", "14", "--dir", dir}, "120 -40 15 119.5\n");
    ASSERT_EQ(three.status, 0);
    ASSERT_EQ(four.status, 0);
    EXPECT_EQ(four.out, three.out);
    EXPECT_NE(three.out, "120 -40 15\n");
}

}  // namespace
