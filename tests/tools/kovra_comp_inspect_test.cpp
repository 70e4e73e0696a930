// kovra-comp --inspect: what a load left in the method, and its messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/kovra_comp_runner.h"
#include "tests/volcomp/orv_files.h"

using kovra_comp_test::kExamples;
using kovra_comp_test::RunKovraComp;
using kovra_comp_test::TempFolder;

namespace {

// Runs the tool with --inspect and searches the report it prints for what a load left behind. One
// parameterised test goes through a table of example sets, one for each method and file form it
// covers; the tests after it deal with a shifted table range, a load that fails and a log kept on
// disk. Each run goes through RunKovraComp, and the checks look for fragments of text, so a report
// may hold further lines without failing. The folder in a case's args is relative to the examples
// and becomes a full path in the test body.
struct InspectCase {
    const char* name;
    std::vector<std::string> args;   // args[3] is the example folder
    std::vector<std::string> lines;  // each appears in the report
};

class KovraCompInspect : public testing::TestWithParam<InspectCase> {};

TEST_P(KovraCompInspect, ReportsWhatTheExampleSetHolds) {
    const InspectCase& c = GetParam();
    // A copy, because GetParam returns a const reference. Index 3 is the folder only while a case
    // begins with --method, its number and --dir, so further options such as --file must follow
    // the folder.
    std::vector<std::string> args = c.args;
    args[3] = (kExamples / args[3]).string();
    args.push_back("--inspect");
    const auto run = RunKovraComp(args, "1 2 3\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Loaded: yes\n"), std::string::npos) << run.out;
    for (const std::string& line : c.lines) {
        // A plain substring search: the order of the fragments is not checked, and one may stop in
        // the middle of a line, as "Sync values: 251, " does.
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
    // No point is corrected: the report is all there is.
    EXPECT_EQ(run.out.find("\n1 2 3"), std::string::npos);
}

// The ranges follow from origin, step and entry count: 50 entries from -600 at 25 mm end at -600 +
// 49 * 25 = 625. The names become part of the test names, so they must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Examples, KovraCompInspect,
    testing::Values(
        InspectCase{"QnwText",
                    {"--method", "14", "--dir", "comp/qnw"},
                    {"Form: text\n", "model type 8, extended header no",
                     "Entries: 50 a linear table, 0 a rotary table\n",
                     "Axis X: origin -600, step 25 mm, tables cover -600 to 625 mm\n",
                     "  T22 (along Y or Z): 0 to 0\n",
                     "  CMM=KOVRA QNW_Volcomp Filename=[comp.dat], nResult=1\n"}},
        InspectCase{"QnwBinaryExtended",
                    {"--method", "14", "--dir", "comp/qnw-type3"},
                    {"Form: binary\n", "Type code: 135 (model type 3, extended header yes",
                     "Entries: 40 a linear table, 36 a rotary table\n",
                     "Axis rotary: origin 0, step 10", "  G5 (along X): ", "  R5 (rotary): "}},
        InspectCase{
            "Ept",
            {"--method", "13", "--dir", "comp/ept"},
            {"Layout: 251 points a component\n", "ARM number: 1 (251-point model)",
             "Sync values: 251, ", "SyncS2X 1800 mm, SyncX2C 650 mm\n", "  SyncValue.dat OK\n"}},
        InspectCase{"OrvStandard",
                    {"--method", "11", "--dir", "comp/orv", "--file", "orv.dat"},
                    {"File: orv.dat\n", "Axis Z: start -590 mm, step 24 mm, top 610 mm",
                     "tables cover -600 to 600 mm\n"}},
        InspectCase{"ExternalLibrary",
                    {"--method", "12", "--dir", "comp/orv", "--file", "wcompens32.txt", "--wmode",
                     "2", "--arm2"},
                    {"Library: wcompens32_2.dll (", "newer form of InitCompens\n",
                     "Arm number: 2\n", "Mode (WCompensMode): 2 (geometry errors only)\n",
                     "InitCompens (newer format) results=0"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(KovraCompInspect, ShiftsTheTablesRangeByTheOffsetTheMethodTakesOff) {
    // The points input is empty, which an inspection accepts with status 0. An offset of 10 taken
    // off X means that a table from -600 to 600 serves positions from -590 to 610.
    const auto run = RunKovraComp({"--method", "11", "--dir", (kExamples / "comp/orv").string(),
                                   "--file", "orv.dat", "--offset", "10,0,0", "--inspect"},
                                  "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("tables cover -590 to 610 mm\n"), std::string::npos) << run.out;
}

TEST(KovraCompInspect, ListsTheMessagesOfALoadThatFailedAndExitsOne) {
    TempFolder empty;
    // The folder has no tables in it, so the load of method 13 fails. The report still goes to
    // standard output, and the exit status carries the failure as well.
    const auto run =
        RunKovraComp({"--method", "13", "--dir", empty.Path().string(), "--inspect"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Loaded: no\n"), std::string::npos) << run.out;
    // The count and the first message are matched as one string, so a second host message would
    // fail the test.
    EXPECT_NE(run.out.find("Host messages: 1\n  host message box: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("EPT ReadCompensationFile results=-1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("InitializeVolcomp, nMethod=13 ptrVolcomp=0"), std::string::npos);
}

TEST(KovraCompInspect, LeavesTheLogWhereTheUserAsked) {
    TempFolder folder;
    const std::string log = folder.File("load.log").string();
    const auto run = RunKovraComp(
        {"--method", "14", "--dir", (kExamples / "comp/qnw").string(), "--inspect", "--log", log},
        "");
    ASSERT_EQ(run.status, 0) << run.err;
    // The same log line must be in the file that --log names and in the report. The file is read
    // while folder is still in scope, as it lies inside that temporary folder.
    EXPECT_NE(kovra_comp_test::ReadWhole(log).find("QNW_Volcomp Filename=[comp.dat]"),
              std::string::npos);
    EXPECT_NE(run.out.find("QNW_Volcomp Filename=[comp.dat]"), std::string::npos);
}

}  // namespace
