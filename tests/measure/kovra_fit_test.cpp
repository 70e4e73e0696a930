// kovra-fit run as its users run it: hits in, one line out, the exit
// statuses, the CSV file and the man page.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/measure/qif_validate.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

using kovra_test::ProgramRun;

// Starts the program at KOVRA_FIT_PROGRAM with these arguments and the hits as its input, and
// hands back exit status, standard output and standard error. The tests below reach the fitting
// code only through this call, so they pin the text and statuses a user sees and not the numbers
// inside.
ProgramRun Fit(const std::vector<std::string>& args, const std::string& input) {
    return kovra_test::RunProgram(KOVRA_FIT_PROGRAM, args, input);
}

// Hits on the named shapes, exact, with round results.
constexpr const char* kSphere = "15 20 30\n5 20 30\n10 25 30\n10 15 30\n10 20 35\n10 20 25\n";
// Radius 5 about the z axis at x=10, y=20, heights 0 and 10, approaching
// towards the axis (a shaft).
constexpr const char* kCylinder =
    "15 20 0 -1 0 0\n5 20 0 1 0 0\n10 25 0 0 -1 0\n10 15 10 0 1 0\n15 20 10 -1 0 0\n"
    "5 20 10 1 0 0\n";
// A cone with its apex at the origin, opening along +z, 90 degrees.
constexpr const char* kCone = "1 0 1\n-1 0 1\n0 1 1\n0 -1 1\n2 0 2\n0 2 2\n-2 0 2\n0 -2 2\n";

// Each case compares the whole output, final newline included, so a changed field order, a lost
// decimal or a "-0.000000" fails. The line case also covers reading: a comment, a blank line and a
// CRLF ending are accepted, and only three hits count, giving a mean height of (5 - 5 + 1) / 3 =
// 0.333333.
TEST(KovraFit, EachFeatureIsOneLineWithSixDecimals) {
    const struct {
        const char* feature;
        const char* hits;
        const char* line;
    } cases[] = {
        {"point", "1 2 3\n3 4 5\n", "point centre 2.000000 3.000000 4.000000 count 2\n"},
        {"line", "0 0 5\n0 0 -5\n# a comment\n\n0 0 1\r\n",
         "line point 0.000000 0.000000 0.333333 direction 0.000000 0.000000 1.000000 form 0.000000 "
         "rms 0.000000 count 3\n"},
        {"plane", "0 0 2\n4 0 2\n0 4 2\n4 4 2\n",
         "plane point 2.000000 2.000000 2.000000 normal 0.000000 0.000000 1.000000 form 0.000000 "
         "rms 0.000000 count 4\n"},
        {"circle", "15 20 30\n5 20 30\n10 25 30\n10 15 30\n",
         "circle centre 10.000000 20.000000 30.000000 normal 0.000000 0.000000 1.000000 diameter "
         "10.000000 form 0.000000 rms 0.000000 count 4\n"},
        {"sphere", kSphere,
         "sphere centre 10.000000 20.000000 30.000000 diameter 10.000000 form 0.000000 rms "
         "0.000000 count 6\n"},
        {"cylinder", kCylinder,
         "cylinder point 10.000000 20.000000 5.000000 direction 0.000000 0.000000 1.000000 "
         "diameter 10.000000 form 0.000000 rms 0.000000 count 6\n"},
        {"cone", kCone,
         "cone apex 0.000000 0.000000 0.000000 direction 0.000000 0.000000 1.000000 angle "
         "90.000000 form 0.000000 rms 0.000000 count 8\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Fit({c.feature}, c.hits);
        EXPECT_EQ(run.status, 0) << c.feature << ": " << run.err;
        EXPECT_EQ(run.out, c.line);
        EXPECT_EQ(run.err, "");
    }
    // From a file, and with the probe: the shaft loses twice the radius.
    kovra_test::TempFolder folder("fit");
    const std::string file = folder.Write("hits.txt", kCylinder);
    // The input is empty here, so the hits can only come from the file.
    const ProgramRun probed = Fit({"cylinder", "--radius", "0.5", file}, "");
    EXPECT_EQ(probed.status, 0) << probed.err;
    // The hit at x=15 approached along -1 moves 0.5 inwards to 14.5 and the one at x=5 moves to
    // 5.5, which leaves 9 across instead of 10. The spaces in the searched text make it match the
    // whole number, not the tail of a longer one.
    EXPECT_NE(probed.out.find(" diameter 9.000000 "), std::string::npos) << probed.out;
}

TEST(KovraFit, BadInputIsUsageAndPointsThatMakeNoFeatureExitOne) {
    const struct {
        std::vector<std::string> args;
        const char* hits;
        int status;
        const char* err;  // the first line of standard error
    } cases[] = {
        {{"sphere"},
         "1 2 3\n4 5 6\n7 8 9\n",
         1,
         "kovra-fit: a sphere needs at least 4 points, got 3"},
        {{"plane"},
         "0 0 0\n1 1 1\n2 2 2\n",
         1,
         "kovra-fit: the points lie on one line; a plane needs points off that line"},
        {{"point"}, "1 2 3\n1 2 nan\n", 64, "kovra-fit: line 2: 'nan' is not a finite number"},
        {{"point"},
         "1 2 3\n\n1e999 2 3\n",
         64,
         "kovra-fit: line 3: '1e999' is not a finite number"},
        {{"point"}, "1 2 3\n1,5 2 3\n", 64, "kovra-fit: line 2: '1,5' is not a number"},
        {{"point"},
         "1 2 3 4\n",
         64,
         "kovra-fit: line 1: wants X Y Z or X Y Z I J K, not 4 numbers"},
        {{"point"}, "1 2 x\n", 64, "kovra-fit: line 1: 'x' is not a number"},
        {{"point"}, "1 2 3 0 0 0\n", 64, "kovra-fit: line 1: the approach I J K has no direction"},
        {{"plane", "--radius", "1"},
         "0 0 0 0 0 1\n1 0 0\n0 1 0 0 0 1\n",
         64,
         "kovra-fit: hit 2 has no approach I J K, which --radius needs"},
        {{"cube"},
         "",
         64,
         "kovra-fit: 'cube' is not a feature: point, line, plane, circle, sphere, "
         "cylinder or cone"},
        {{}, "", 64, "kovra-fit: no FEATURE given"},
        {{"point", "--radius", "-1"},
         "",
         64,
         "kovra-fit: --radius '-1' is not a length of 0 or more"},
        {{"point", "--units", "cm"}, "", 64, "kovra-fit: --units 'cm' is neither mm nor inch"},
        {{"point", "--bogus"}, "", 64, "kovra-fit: Unknown option 'bogus'."},
        {{"point", "no-such-file"},
         "",
         64,
         "kovra-fit: cannot read 'no-such-file': No such file or directory"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Fit(c.args, c.hits);
        EXPECT_EQ(run.status, c.status) << c.err;
        // Only the first line is compared, so text after it may change freely. With no newline,
        // find gives npos and substr keeps the whole string.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err);
        // Both kinds of failure must leave standard output empty, so a script never takes a
        // partial line for a result.
        EXPECT_EQ(run.out, "") << c.err;
    }
}

// A decimal comma would do more than look wrong here: it would split a number into two CSV fields.
// The hits mix lines with and without an approach, which is allowed as long as --radius is not
// given.
TEST(KovraFit, CsvHoldsEveryHitWithItsResidualWhateverTheLocale) {
    // A German user's locale writes a decimal comma; the files must not.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    kovra_test::TempFolder folder("fit");
    const std::string csv = folder.File("hits.csv").string();
    const ProgramRun run =
        Fit({"plane", "--csv", csv}, "0 0 0.5 0 0 -1\n2 0 -0.5\n0 2 -0.5\n2 2 0.5 0 0 -1\n");
    ASSERT_EQ(run.status, 0) << run.err;
    // The best plane is z = 0, so each residual is the hit's signed height, 0.5 or -0.5. Hits
    // without an approach keep their i, j and k columns, left empty, so that residual stays in the
    // tenth column. Rows end in CRLF.
    EXPECT_EQ(kovra_test::ReadWhole(csv),
              "feature,kind,hit,x,y,z,i,j,k,residual\r\n"
              "plane,plane,1,0.000000,0.000000,0.500000,0.000000,0.000000,-1.000000,0.500000\r\n"
              "plane,plane,2,2.000000,0.000000,-0.500000,,,,-0.500000\r\n"
              "plane,plane,3,0.000000,2.000000,-0.500000,,,,-0.500000\r\n"
              "plane,plane,4,2.000000,2.000000,0.500000,0.000000,0.000000,-1.000000,0.500000\r\n");
    // Form is the spread of the residuals, 0.5 - (-0.5) = 1, while rms is 0.5 because each
    // residual has that size.
    EXPECT_EQ(run.out,
              "plane point 1.000000 1.000000 0.000000 normal 0.000000 0.000000 1.000000 form "
              "1.000000 rms 0.500000 count 4\n");

    // A file that cannot be written is its own status, and no line is printed.
    const ProgramRun refused =
        Fit({"plane", "--csv", folder.File("no/such/dir.csv").string()}, "0 0 0\n1 0 0\n0 1 0\n");
    EXPECT_EQ(refused.status, 73);
    // These three hits make a good plane, so the path alone causes the failure. The result line
    // must therefore wait until the CSV has been written.
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("cannot write"), std::string::npos) << refused.err;
}

TEST(KovraFit, QifDocumentValidatesInTheUnitsGiven) {
    kovra_test::TempFolder folder("fit");
    const std::string qif = folder.File("cone.qif").string();
    const ProgramRun run = Fit({"cone", "--units", "inch", "--qif", qif}, kCone);
    ASSERT_EQ(run.status, 0) << run.err;
    // An empty string means the validator had no complaint; otherwise the failed comparison prints
    // what it returned.
    EXPECT_EQ(kovra_test::ValidateQif(qif), "");
    const std::string text = kovra_test::ReadWhole(qif);
    EXPECT_NE(text.find("<UnitName>inch</UnitName>"), std::string::npos);
    EXPECT_NE(text.find("<Name>kovra-fit</Name>"), std::string::npos);
    // The cone's radius equals its height, so the half angle is 45 degrees and the full angle 90.
    // The document writes it without the six decimals of the output line.
    EXPECT_NE(text.find("<FullAngle>90</FullAngle>"), std::string::npos);

    // No document for hits that make no feature.
    const std::string none = folder.File("none.qif").string();
    EXPECT_EQ(Fit({"cone", "--qif", none}, "1 2 3\n").status, 1);
    // Not even an empty file may be left behind, so the fit has to succeed before the document is
    // created.
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST(KovraFit, ManPageComesFromTheHelp) {
    std::ifstream in(KOVRA_MAN_DIR "/kovra-fit.1");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    // Each search starts where the last part was found, so the parts must appear in this order.
    // The radius option thus has to be found after the OPTIONS heading, and a mention in the
    // synopsis does not count. The backslashes are roff escapes expected in the page itself.
    std::size_t at = 0;
    for (const char* part :
         {".SH NAME\nkovra\\-fit \\- fits probed hits to a feature", ".SH SYNOPSIS", ".SH OPTIONS",
          "\\-\\-radius", ".SH \"EXIT STATUS\"", ".TP\n\\fB1\\fR", ".TP\n\\fB64\\fR"}) {
        const std::size_t found = page.find(part, at);
        // This must stop the test: going on with npos as the offset would make every later search
        // fail too and hide the part that is really missing.
        ASSERT_NE(found, std::string::npos) << part << " not after offset " << at << " in\n"
                                            << page;
        at = found;
    }
}

}  // namespace
