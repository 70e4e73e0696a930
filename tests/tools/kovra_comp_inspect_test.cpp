// kovra-comp --inspect: what a load left in the method, and its messages.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/kovra_comp_runner.h"
#include "tests/volcomp/orv_files.h"

using kovra_comp_test::kExamples;
using kovra_comp_test::RunKovraComp;
using kovra_comp_test::TempFolder;

namespace {

// One example set and what its report must hold. The test body rewrites args[3] by position, so
// each args list has to begin with "--method", its number and "--dir"; an option put ahead of
// these would get the folder path instead.
struct InspectCase {
    // Also becomes part of the test's name through the generator below, so it must be unique and
    // made of letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;   // args[3] is the example folder
    std::vector<std::string> lines;  // each appears in the report
};

// Printed by its name, not as raw bytes.
void PrintTo(const InspectCase& c, std::ostream* out) {
    *out << c.name;
}

class KovraCompInspect : public testing::TestWithParam<InspectCase> {};

TEST_P(KovraCompInspect, ReportsWhatTheExampleSetHolds) {
    const InspectCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // The cases hold a path relative to the examples, because the root is only joined on here, in
    // the test's own copy of the list.
    args[3] = (kExamples / args[3]).string();
    args.push_back("--inspect");
    // The point on standard input is a bait: a run without --inspect would answer it with a
    // corrected line.
    const auto run = RunKovraComp(args, "1 2 3\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Loaded: yes\n"), std::string::npos) << run.out;
    // Each text is searched for on its own, so neither the order of the lines nor what stands
    // between them is checked.
    for (const std::string& line : c.lines) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
    // No point is corrected: the report is all there is.
    EXPECT_EQ(run.out.find("\n1 2 3"), std::string::npos);
}

// Texts ending in a newline pin the end of a report line; the others leave the rest of the line
// open. The covered ranges follow from the tables: 50 entries from -600 in steps of 25 mm end at
// -600 + 49 * 25 = 625 mm.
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

// A point is looked up with the offset taken off, so the range of points the tables serve moves
// the other way: -600 to 600 mm becomes -600 + 10 = -590 to 600 + 10 = 610 mm.
TEST(KovraCompInspect, ShiftsTheTablesRangeByTheOffsetTheMethodTakesOff) {
    const auto run = RunKovraComp({"--method", "11", "--dir", (kExamples / "comp/orv").string(),
                                   "--file", "orv.dat", "--offset", "10,0,0", "--inspect"},
                                  "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("tables cover -590 to 610 mm\n"), std::string::npos) << run.out;
}

// The folder is empty, so method 13 finds no compens.dat. The report still goes to standard output
// in full; the failure shows in the exit status and in the report's own lines.
TEST(KovraCompInspect, ListsTheMessagesOfALoadThatFailedAndExitsOne) {
    TempFolder empty;
    const auto run =
        RunKovraComp({"--method", "13", "--dir", empty.Path().string(), "--inspect"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Loaded: no\n"), std::string::npos) << run.out;
    // Count and first message are matched as one text, which pins the number of messages to
    // exactly one.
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
    EXPECT_NE(kovra_comp_test::ReadWhole(log).find("QNW_Volcomp Filename=[comp.dat]"),
              std::string::npos);
    // Keeping the log in a file must not take its lines out of the report.
    EXPECT_NE(run.out.find("QNW_Volcomp Filename=[comp.dat]"), std::string::npos);
}

// Damaged copies of the example sets: the driver loads them as ever, and the
// check names the file, the place the reading stopped and what it wanted.
struct DamageCase {
    const char* name;
    const char* method;
    // Joined to kExamples as it stands, so the value includes the "comp/" part.
    const char* example;  // folder under examples/comp
    const char* file;     // the file damaged, copied from the example
    // Takes the bytes of the intact file and returns those to write in their place. It is a plain
    // function pointer, so a lambda given here cannot capture anything.
    std::string (*damage)(const std::string& whole);
    const char* says;  // on standard error, and as a "Read:" line
};

// Printed by its name, not as raw bytes.
void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

std::string GarbleLineFive(const std::string& text) {
    std::size_t at = 0;
    for (int line = 1; line < 5; ++line) at = text.find('\n', at) + 1;
    return text.substr(0, at) + "x" + text.substr(text.find(' ', at));
}

const DamageCase kDamages[] = {
    {"QnwTextWithAnXOnLineFive", "14", "comp/qnw", "comp.dat", GarbleLineFive,
     "comp.dat: reading stopped at line 5: expected T0 entry 0, found \"x\""},
    {"QnwTextCutShort", "14", "comp/qnw", "comp.dat",
     [](const std::string& t) { return t.substr(0, t.find('\n', 3000)); },
     "comp.dat: reading stopped at line 25: expected T4 entry 10, found the end of the file"},
    {"QnwTextWithMoreThanItsFields", "14", "comp/qnw", "comp.dat",
     [](const std::string& t) { return t + "1 2\n"; }, "found \"1\""},
    {"QnwBinaryCutShort", "14", "comp/qnw-type3", "comp.dat",
     [](const std::string& t) { return t.substr(0, 1003); },
     "comp.dat: reading stopped at byte 1000: expected T2 entry 30, found 3 more bytes"},
    {"EptWithBytesAfterItsRecords", "13", "comp/ept", "compens.dat",
     [](const std::string& t) { return t + "tail"; },
     "compens.dat: reading stopped at byte 36336: expected the end of the file, found 4 more "
     "bytes"},
    {"EptSyncValuesWithBytesAfterTheBlock", "13", "comp/ept", "SyncValue.dat",
     [](const std::string& t) { return t + "x"; },
     "SyncValue.dat: reading stopped at byte 12064: expected the end of the file, found 1 more "
     "byte"},
    {"OrvCutInsideTheYRecord", "11", "comp/orv", "orv.dat",
     [](const std::string& t) { return t.substr(0, 4000); },
     "orv.dat: reading stopped at byte 2504: expected the Y record (2504 bytes), found only 1496 "
     "bytes of it"},
};

class KovraCompInspectDamage : public testing::TestWithParam<DamageCase> {};

// Runs the tool twice on the same damaged folder: with --inspect the damage is an error, without
// it the points are still corrected.
TEST_P(KovraCompInspectDamage, NamesWhereTheReadingStoppedAndExitsOne) {
    const DamageCase& c = GetParam();
    TempFolder folder;
    // The whole set is copied, not just the file to damage, so that the damage is the only
    // difference from the example.
    for (const auto& entry : std::filesystem::directory_iterator(kExamples / c.example)) {
        std::filesystem::copy(entry.path(), folder.File(entry.path().filename().string()));
    }
    // Read before the stream below opens the same file and truncates it. That stream lives in its
    // own block, or ends with its statement, so the bytes are on disk before the tool starts.
    const std::string original = kovra_comp_test::ReadWhole(folder.File(c.file));
    { std::ofstream(folder.File(c.file), std::ios::binary) << c.damage(original); }
    std::vector<std::string> args = {"--method", c.method, "--dir", folder.Path().string()};
    // Method 11 is given its file by name, as in the other method 11 runs here.
    if (std::string(c.method) == "11") args.insert(args.end(), {"--file", c.file});

    const auto inspect = RunKovraComp(
        [&] {
            // A copy, so that args stays without --inspect for the correcting run further down.
            auto a = args;
            a.push_back("--inspect");
            return a;
        }(),
        "");
    // Status 1 comes from the reading check alone: the next line expects the load itself to have
    // succeeded.
    EXPECT_EQ(inspect.status, 1) << inspect.out << inspect.err;
    EXPECT_NE(inspect.out.find("Loaded: yes\n"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find(std::string("Read: ")), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find(c.says), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.err.find(std::string("kovra-comp: ") + c.file), std::string::npos)
        << inspect.err;
    EXPECT_NE(inspect.err.find(c.says), std::string::npos) << inspect.err;

    // Correcting points, the tool takes the file as the driver does.
    const auto correct = RunKovraComp(args, "10 20 -30\n");
    EXPECT_EQ(correct.status, 0) << correct.err;
    EXPECT_EQ(kovra_comp_test::Numbers(correct.out).size(), 1u) << correct.out;
}

INSTANTIATE_TEST_SUITE_P(Files, KovraCompInspectDamage, testing::ValuesIn(kDamages),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(KovraCompInspect, CallsEveryExampleFileReadWhole) {
    const std::vector<std::vector<std::string>> sets = {
        {"--method", "14", "--dir", "comp/qnw"},
        {"--method", "14", "--dir", "comp/qnw-type3"},
        {"--method", "13", "--dir", "comp/ept"},
        {"--method", "11", "--dir", "comp/orv", "--file", "orv.dat"}};
    // Taken by value, since the loop changes args[3] and appends to the list.
    for (std::vector<std::string> args : sets) {
        args[3] = (kExamples / args[3]).string();
        args.push_back("--inspect");
        const auto run = RunKovraComp(args, "");
        EXPECT_EQ(run.status, 0) << args[3] << "\n" << run.err;
        // One file read whole is enough for this line; the next one rules out a stop in the set's
        // other files.
        EXPECT_NE(run.out.find(": whole\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("reading stopped"), std::string::npos) << run.out;
    }
}

// A header value no int holds: the tool names the model the driver uses.
TEST(KovraCompInspect, HeaderValuesBeyondAnIntNameTheModelTheDriverUses) {
    TempFolder folder;
    std::string bytes = kovra_comp_test::ReadWhole(kExamples / "comp/ept/compens.dat");
    // Finite, yet far beyond the range of int, where a plain conversion from double is undefined
    // in C++.
    const double huge = 1e300;
    // The X header's third parameter (the ARM number) and the Y header's (the
    // layout code).
    std::memcpy(bytes.data() + 24, &huge, sizeof huge);
    // The Y record starts after the X record's 12112 bytes; within each, byte 24 is the fourth
    // double.
    std::memcpy(bytes.data() + 12112 + 24, &huge, sizeof huge);
    { std::ofstream(folder.File("compens.dat"), std::ios::binary) << bytes; }
    const auto run =
        RunKovraComp({"--method", "13", "--dir", folder.Path().string(), "--inspect"}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    // The untouched example reports ARM number 1 and the 251-point model. Here both values count
    // as 0, and that selects the 51-point model.
    EXPECT_NE(run.out.find("ARM number: 0 (51-point model); layout code 0\n"), std::string::npos)
        << run.out;
}

}  // namespace
