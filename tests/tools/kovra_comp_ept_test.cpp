// kovra-comp with the EPT tables (method 13): the example tables, the second
// X drive position s read with a point and written back by the reverse
// direction.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kovra/host/host.h"
#include "kovra/host/string_ids.h"
#include "platform/format.h"
#include "tests/tools/kovra_comp_runner.h"
#include "tests/volcomp/ept_files.h"

using kovra_comp_test::kExamples;
using kovra_comp_test::Numbers;
using kovra_comp_test::RunKovraComp;
using kovra_comp_test::TempFolder;

namespace {

// No errors anywhere; ARM number 1; drives 0.012 mm apart (0.01 from the
// table, 0.002 constant), 1000 mm between them, the yaw acting 500 mm away.
void WriteSyncTables(const TempFolder& folder) {
    ept_test::CompensFile file(251);
    file.axis[0].parameters[2] = 1.0;
    for (auto& axis : file.axis) axis.start = -1000.0;
    ept_test::Write(folder.File("compens.dat"), file.Values());
    ept_test::SyncFile sync;
    for (int i = 0; i < 250; ++i) sync.values[static_cast<std::size_t>(i)] = 0.01;
    sync.values[250] = 0.002;
    sync.s2x = 1000.0;
    sync.x2c = 500.0;
    ept_test::Write(folder.File("SyncValue.dat"), sync.Values());
}

// The reverse direction gives the machine position with the second drive
// where it keeps the X beam square (s); reading that position back, s
// included, comes home up to the change of the errors over the correction.
TEST(KovraCompEpt, ExampleTablesReverseThenForwardComeBackCloseToTheStart) {
    const std::string dir = (kExamples / "comp/ept").string();
    const std::string input =
        "0 0 0\n"
        "-1500 250 -300\n"
        "812.3 455.6 301.2\n"
        "2500 1000 -1800\n";
    const std::vector<std::string> common = {"--method", "13",      "--dir",    dir,
                                             "--probe",  "0,0,150", "--offset", "1,2,3"};
    std::vector<std::string> reverse = common;
    reverse.push_back("--to-cmm");
    const auto machine = RunKovraComp(reverse, input);
    ASSERT_EQ(machine.status, 0) << machine.err;
    const auto home = RunKovraComp(common, machine.out);
    ASSERT_EQ(home.status, 0) << home.err;

    const auto start = Numbers(input);
    const auto there = Numbers(machine.out);
    const auto back = Numbers(home.out);
    ASSERT_EQ(there.size(), start.size());
    ASSERT_EQ(back.size(), start.size());
    for (std::size_t i = 0; i < start.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(there[i].size(), 4u);  // x y z s
        ASSERT_EQ(back[i].size(), 3u);
        // The offset is added; the errors move the point by micrometres.
        const double moved = std::fabs(there[i][0] - (start[i][0] + 1.0)) +
                             std::fabs(there[i][1] - (start[i][1] + 2.0)) +
                             std::fabs(there[i][2] - (start[i][2] + 3.0));
        EXPECT_GT(moved, 1e-4);
        EXPECT_LT(moved, 0.1);
        EXPECT_NE(there[i][3], there[i][0]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[i][k], start[i][k], 1e-5);
    }
}

TEST(KovraCompEpt, SecondDrivePositionOnTheLineTurnsTheYawIntoX) {
    TempFolder folder;
    WriteSyncTables(folder);
    const auto run = RunKovraComp({"--method", "13", "--dir", folder.Path().string()},
                                  "200 0 0\n200 0 0 200.008\n200 0 0 199.988\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = Numbers(run.out);
    ASSERT_EQ(out.size(), 3u);
    // (SyncOffset + s - x) / 1000 * 500, with SyncOffset 0.012.
    EXPECT_NEAR(out[0][0], 200.006, 1e-9);
    EXPECT_NEAR(out[1][0], 200.010, 1e-9);
    EXPECT_NEAR(out[2][0], 200.0, 1e-9);
}

TEST(KovraCompEpt, ReverseDirectionWritesTheSecondDrivePositionBack) {
    TempFolder folder;
    WriteSyncTables(folder);
    const auto run = RunKovraComp(
        {"--method", "13", "--dir", folder.Path().string(), "--to-cmm", "--offset", "4,0,0"},
        "200 10 20\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = Numbers(run.out);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 4u);
    EXPECT_NEAR(out[0][0], 204.0, 1e-9);
    EXPECT_NEAR(out[0][1], 10.0, 1e-9);
    EXPECT_NEAR(out[0][2], 20.0, 1e-9);
    EXPECT_NEAR(out[0][3], 204.0 - 0.012, 1e-9);
}

TEST(KovraCompEpt, WithoutSyncValuesTheGivenSecondDrivePositionComesBack) {
    TempFolder folder;
    WriteSyncTables(folder);
    std::filesystem::remove(folder.File("SyncValue.dat"));
    const auto run = RunKovraComp(
        {"--method", "13", "--dir", folder.Path().string(), "--to-cmm", "--offset", "4,0,0"},
        "200 10 20 199.5\n200 10 20\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = Numbers(run.out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0][3], 203.5, 1e-9);
    EXPECT_NEAR(out[1][3], 204.0, 1e-9);  // no s given: the drives in step
}

TEST(KovraCompEpt, MissingTablesShowTheHostsMessageAndLoadNothing) {
    TempFolder folder;
    // The file setting names a file that exists; method 13 still wants
    // compens.dat.
    ept_test::Write(folder.File("other.dat"), ept_test::CompensFile(251).Values());
    const auto run = RunKovraComp(
        {"--method", "13", "--dir", folder.Path().string(), "--file", "other.dat"}, "1 2 3\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string text = WideToUtf8(LoadHostString(IDS_KOVRA_EPT_FILE_MISSING));
    ASSERT_FALSE(text.empty());
    EXPECT_NE(run.err.find("host message box: " + text), std::string::npos) << run.err;
}

}  // namespace
