// kovra-comp's own interface: options, input lines, output precision, exit
// status. The methods' corrections are tested in the files named after them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/kovra_comp_runner.h"

using kovra_comp_test::RunKovraComp;

namespace {

TEST(KovraComp, HelpDocumentsEveryOption) {
    const auto run = RunKovraComp({"--help"}, "");
    EXPECT_EQ(run.status, 0);
    for (const char* option :
         {"--method",      "--dir",          "--file",    "--offset",  "--probe",
          "--to-cmm",      "--old-wcompens", "--wmode",   "--arm2",    "--rotab-present",
          "--rotab-flag2", "--log",          "--inspect", "--plot",    "--plane",
          "--at",          "--grid",         "--range",   "--version", "Exit status"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    const auto version = RunKovraComp({"--version"}, "");
    EXPECT_EQ(version.status, 0);
    // A backward search that starts at position 0 can match only there, so the result 0 means the
    // output begins with the program's name and does not merely contain it.
    EXPECT_EQ(version.out.rfind("kovra-comp ", 0), 0u) << version.out;
}

TEST(KovraComp, BadOptionsAreRefusedWithAReason) {
    // The lists cover no arguments at all, an option without its value, malformed values, a value
    // given to a flag, an unknown option, a folder that does not exist and a stray file name. Each
    // runs with a good point on standard input, so the empty output checked below shows that
    // nothing was corrected before the refusal.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--method"},
        {"--method", "fourteen"},
        {"--method", "14", "--offset", "1,2"},
        {"--method", "14", "--probe", "1,2,x"},
        {"--method", "14", "--wmode", "1.5"},
        {"--method", "14", "--to-cmm=1"},
        {"--method", "14", "--colour"},
        {"--method", "14", "--dir", "no-such-folder-of-kovra-comp"},
        {"--method", "14", "points.txt"},
    };
    for (const auto& args : cases) {
        const auto run = RunKovraComp(args, "1 2 3\n");
        std::string joined;
        for (const auto& arg : args) joined += arg + " ";
        EXPECT_EQ(run.status, 64) << joined;
        EXPECT_NE(run.err.find("kovra-comp: "), std::string::npos) << joined;
        EXPECT_NE(run.err.find("Usage: kovra-comp"), std::string::npos) << joined << run.err;
        EXPECT_EQ(run.out, "") << joined;
    }
}

TEST(KovraComp, UnreadableLinesAreNamedAndTheOthersCorrected) {
    const std::string input =
        "1 2 3\n"
        "  # a comment\n"
        "\n"
        "1 2\n"
        "0.1 0.2 0.3 0.4\r\n"
        "1 2 3 4 5\n"
        "one two three\n"
        "-4e2\t5 6\n";
    const auto run = RunKovraComp({"--method", "0"}, input);

    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("line 4:"), std::string::npos);
    EXPECT_NE(run.err.find("line 6:"), std::string::npos);
    EXPECT_NE(run.err.find("line 7:"), std::string::npos);
    EXPECT_EQ(run.err.find("line 5:"), std::string::npos);
    // The identity method: each point comes back as read, to the last bit.
    EXPECT_EQ(run.out,
              "1 2 3\n"
              "0.10000000000000001 0.20000000000000001 0.29999999999999999\n"
              "-400 5 6\n");
}

// 1e400 is beyond the range of a double and is refused like nan and inf. A bad point costs only
// its own line, so the first and last points are still written, while a bad option value leaves
// the output empty.
TEST(KovraComp, NumbersThatAreNotFiniteAreRefusedWith64NamingTheLineOrTheOption) {
    const auto points =
        RunKovraComp({"--method", "0"}, "1 2 3\nnan 2 3\n1 inf 3\n1 2 1e400\n4 5 6\n");
    EXPECT_EQ(points.status, 64);
    for (const char* line : {"line 2:", "line 3:", "line 4:"}) {
        EXPECT_NE(points.err.find(line), std::string::npos) << line << "\n" << points.err;
    }
    EXPECT_EQ(points.out, "1 2 3\n4 5 6\n");

    for (const char* option : {"--offset", "--probe"}) {
        for (const char* value : {"nan,0,0", "0,-inf,0", "0,0,1e400"}) {
            const auto run = RunKovraComp({"--method", "0", option, value}, "1 2 3\n");
            EXPECT_EQ(run.status, 64) << option << " " << value;
            EXPECT_NE(run.err.find(option), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
        }
    }
}

// 5 is a well-formed number, so unlike "fourteen" it is no usage error: the run ends with status
// 1, not 64.
TEST(KovraComp, MethodNumberThatNamesNoMethodShowsBox44342) {
    const auto run = RunKovraComp({"--method", "5"}, "1 2 3\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("host message box 44342"), std::string::npos);
    EXPECT_EQ(run.out, "");
}

}  // namespace
