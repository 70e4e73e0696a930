// The host program: options, scripts, exit statuses, with the real driver.

#include "outside/qmxhost/program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "outside/qmxhost/journal.h"
#include "platform/module.h"
#include "tests/measure/qif_validate.h"
#include "tests/support/comma_locale.h"

namespace qmxhost {
namespace {

namespace fs = std::filesystem;

// Four captures on the sphere of radius 10 about the origin, each given a
// tick of its own (two captures between ticks give one hit).
const std::string kFourCaptures =
    "arm 3 10 0 0 11 0 0\n"
    "wait 300\n"
    "arm 3 0 10 0 0 11 0\n"
    "wait 300\n"
    "arm 3 0 0 10 0 0 11\n"
    "wait 300\n"
    "arm 3 -10 0 0 -11 0 0\n"
    "wait 300\n";

// Runs the host inside the test process through RunProgram, with its settings, data and debug log
// in a folder made for the one test. The environment variables and the executable path belong to
// the whole process, so SetUp sets them before a run and a test may override them afterwards.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the six X's in place, so the pattern has to
        // be a writable string. root_ is set after the check: if that fails, it stays empty, and
        // TearDown, which still runs, has nothing to remove.
        std::string pattern = (fs::temp_directory_path() / "qmxhost-program-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ::setenv("KOVRA_REGISTRY_MACHINE", (root_ / "machine.ini").c_str(), 1);
        ::setenv("KOVRA_REGISTRY_USER", (root_ / "user.ini").c_str(), 1);
        ::setenv("QMXHOST_DATA_DIR", (root_ / "data").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The debug log goes beside the "executable", here the folder.
        platform::SetExecutablePathForTest((root_ / "qmxhost").wstring());
    }
    void TearDown() override {
        platform::SetExecutablePathForTest(L"");
        // With an error code remove_all reports failure instead of throwing, so a folder that
        // cannot be removed does not turn a finished test into a failed one.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A second call in the same test overwrites test.qmx, so a path from an earlier call then
    // names the new text. The stream is a temporary: it is closed at the end of its statement, and
    // the text is on disk before the path is returned.
    fs::path Script(const std::string& text) {
        const fs::path file = root_ / "test.qmx";
        std::ofstream(file) << text;
        return file;
    }

    // Builds what main would receive: Run({"--help"}) passes a count of 2 and the array "qmxhost",
    // "--help", null. The name is inserted before the pointers are taken, because inserting may
    // move the strings. args is a copy of its own, which keeps the pointers valid until RunProgram
    // returns.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "qmxhost");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return RunProgram(static_cast<int>(args.size()), argv.data(), out_, err_);
    }

    std::vector<std::string> OutLines() const {
        std::vector<std::string> lines;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path root_;
    // Both streams go on collecting over several runs in one test. A search for a text that must
    // be absent therefore covers the earlier runs as well, unless the test empties the stream
    // between them.
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(ProgramTest, ScriptMeasuresASphereFromCapturesOfTheQueuedArm) {
    const fs::path script = Script(
        "arm_mode queue\n"
        "initialize\n" +
        kFourCaptures +
        "fit sphere\n"
        "expect hit 4\n"
        "expect init-complete\n"
        "close\n");
    // The status also covers the script's two expect lines, since a failed one ends in
    // kExitExpectFailed.
    ASSERT_EQ(Run({"--script", script.string()}), kExitOk) << err_.str() << out_.str();
    const auto lines = OutLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "returned driver_initialize 0"), lines.end());
    // The second capture: the tip at (0, 10, 0) and the point further on at (0, 11, 0) differ by
    // (0, 1, 0), which is the direction printed. The whole line is compared, so the six decimals
    // count too.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "hit 0.000000 10.000000 0.000000 dir 0.000000 1.000000 0.000000"),
              lines.end());
    // rfind with position 0 can match at the start of the line and nowhere else, which makes it a
    // test for a prefix.
    const auto fit = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("fit sphere ", 0) == 0;
    });
    ASSERT_NE(fit, lines.end()) << out_.str();
    std::istringstream words(*fit);
    std::string fitWord, sphereWord, centreWord, radiusWord, rmsWord, countWord;
    // The starting values are ones the checks below refuse. Once a read fails, the variables after
    // it keep them: if x does not read, y and z stay 1 and the radius stays 0, so a line of
    // another form cannot pass for a fit at the origin.
    double x = 1, y = 1, z = 1, radius = 0, rms = 1;
    int count = 0;
    words >> fitWord >> sphereWord >> centreWord >> x >> y >> z >> radiusWord >> radius >>
        rmsWord >> rms >> countWord >> count;
    EXPECT_EQ(centreWord, "centre") << *fit;
    EXPECT_NEAR(x, 0.0, 1e-6);
    EXPECT_NEAR(y, 0.0, 1e-6);
    EXPECT_NEAR(z, 0.0, 1e-6);
    // The four tips do not lie in one plane, so exactly one sphere passes through them: centre at
    // the origin, radius 10.
    EXPECT_NEAR(radius, 10.0, 1e-6);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(fs::exists(root_ / "debug.txt"));
}

TEST_F(ProgramTest, ScriptLosesNoHitOrLineToAJournalThatHoldsOneEvent) {
    // A long shift in short: between two prints the journal has long
    // forgotten the hits, which the script still prints and fits.
    SetHostJournalCapacity(1);
    const fs::path script = Script(
        "arm_mode queue\n"
        "initialize\n" +
        kFourCaptures +
        "fit sphere 1\n"
        "close\n");
    const int status = Run({"--script", script.string()});
    // The capacity outlives the run, so it is put back before the assertion, which leaves the test
    // on failure and would hand a journal of one event to the tests after it.
    SetHostJournalCapacity(kHostJournalCapacity);
    ASSERT_EQ(status, kExitOk) << err_.str() << out_.str();
    // From the start on: the journal's one event before it may be another
    // test's.
    auto lines = OutLines();
    // The found line itself stays, hence the count of 1 below. If it is missing, find gives the
    // end, the whole list is erased and the counts fail.
    lines.erase(lines.begin(),
                std::find(lines.begin(), lines.end(), "returned driver_initialize 0"));
    const auto count = [&](const std::string& start) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(count("hit "), 4) << out_.str();
    EXPECT_EQ(count("returned driver_initialize 0"), 1);
    // The approaches point away from the centre: a ball of radius 1 inside
    // a hole, whose surface lies 1 beyond the centres' sphere of radius 10.
    EXPECT_EQ(count("fit sphere centre 0.000000 0.000000 0.000000 diameter 22.000000 "), 1)
        << out_.str();
}

// The worked example of the README: the part's recorded session replayed,
// its four features printed and written as QIF (valid against the schema)
// and CSV in the folder the host runs in.
TEST_F(ProgramTest, PartExampleReplaysPrintsFourFeaturesAndWritesQif) {
    const fs::path here = fs::current_path();
    // The part script's output files land in the current folder, so the run is made from root_.
    // The old folder is restored before the first assertion: otherwise a failure would leave the
    // process in a folder that TearDown deletes.
    fs::current_path(root_);
    const int status = Run({"--script", KOVRA_PART_SCRIPT});
    fs::current_path(here);
    ASSERT_EQ(status, kExitOk) << err_.str() << out_.str();
    std::vector<std::string> fits;
    for (const std::string& line : OutLines()) {
        if (line.rfind("fit ", 0) == 0) fits.push_back(line);
    }
    // An assertion and not an expectation, because the checks below index fits[0] to fits[3], in
    // the order printed.
    ASSERT_EQ(fits.size(), 4u) << out_.str();
    // The numbers each line gives after a word.
    auto after = [](const std::string& line, const std::string& word, int count) {
        // Starts reading just past the word and its two spaces. In "fit cylinder point 40.000000"
        // the text " point " is found at 12, and 12 + 5 + 2 = 19 is where the 40 begins. The word
        // must stand in the line with a space on each side.
        std::istringstream in(line.substr(line.find(" " + word + " ") + word.size() + 2));
        std::vector<double> values(static_cast<std::size_t>(count));
        for (double& v : values) in >> v;
        return values;
    };
    EXPECT_EQ(fits[0].rfind("fit plane point ", 0), 0u) << fits[0];
    EXPECT_NEAR(after(fits[0], "point", 3)[2], 0.0, 1e-3);  // the face, not the ball centres
    EXPECT_NEAR(after(fits[0], "normal", 3)[2], 1.0, 1e-6);
    // Compares printed digits: x and y of the axis point must round to these six decimals. The
    // number after them, z, is left open, since any point along an upright axis describes the same
    // cylinder.
    EXPECT_EQ(fits[1].rfind("fit cylinder point 40.000000 0.000000 ", 0), 0u) << fits[1];
    EXPECT_NEAR(after(fits[1], "diameter", 1)[0], 20.0, 1e-3);
    EXPECT_EQ(fits[2].rfind("fit cylinder point -40.000000 0.000000 ", 0), 0u) << fits[2];
    EXPECT_NEAR(after(fits[2], "diameter", 1)[0], 16.0, 1e-3);
    EXPECT_EQ(fits[3].rfind("fit cone apex ", 0), 0u) << fits[3];
    const std::vector<double> apex = after(fits[3], "apex", 3);
    EXPECT_NEAR(apex[0], 0.0, 1e-2);
    EXPECT_NEAR(apex[1], 40.0, 1e-2);
    EXPECT_NEAR(apex[2], 30.0, 1e-2);
    EXPECT_NEAR(after(fits[3], "angle", 1)[0], 60.0, 1e-2);
    EXPECT_EQ(kovra_test::ValidateQif((root_ / "part.qif").string()), "");
    std::ifstream csv(root_ / "part.csv");
    std::string header;
    ASSERT_TRUE(std::getline(csv, header));
    // The file ends its lines with CR LF. getline takes off the LF and leaves the CR.
    EXPECT_EQ(header, "feature,kind,hit,x,y,z,i,j,k,residual\r");
    int rows = 0;
    for (std::string row; std::getline(csv, row);) ++rows;
    // The header was already read above, so this counts the rows after it.
    EXPECT_EQ(rows, 30);
}

// The application object takes its locale from the environment, as it does
// for a German user; the script's and the session's decimals and the host's
// output keep their points.
class ProgramUnderCommaLocale : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // This object is gone when SetUp returns. What reaches the run is LC_ALL, set below once
        // the locale is known to be there; a skip leaves before that.
        const kovra_test::CommaLocale comma;
        if (!comma.Active()) GTEST_SKIP() << comma.Missing();
        ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    }
    void TearDown() override {
        ::unsetenv("LC_ALL");
        ProgramTest::TearDown();
    }

    // The one hit of a capture at (10.5, 0, 0) with point_EXT 1 mm further on.
    void ExpectTheHit() {
        // Shared by the typed capture and the replayed session, which must print the same line.
        // The direction is 11.5 - 10.5 = 1 along x. Output with a decimal comma, "10,500000",
        // would not match.
        const auto lines = OutLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "hit 10.500000 0.000000 0.000000 dir 1.000000 0.000000 0.000000"),
                  lines.end())
            << out_.str();
    }
};

TEST_F(ProgramUnderCommaLocale, ScriptWithDecimalsRuns) {
    // A number read by the rules of the German locale would stop at the point, turning 10.5 into
    // 10 and leaving ".5" behind.
    const fs::path script = Script(
        "arm_mode queue\n"
        "initialize\n"
        "arm 3 10.5 0 0 11.5 0 0\n"
        "wait 300\n"
        "expect hit 1\n"
        "close\n");
    ASSERT_EQ(Run({"--script", script.string()}), kExitOk) << err_.str() << out_.str();
    ExpectTheHit();
}

TEST_F(ProgramUnderCommaLocale, SessionWithDecimalsReplays) {
    // Written beside the script, which names it without a folder. The first column has a decimal
    // as well, so times and positions are both read under the comma locale.
    std::ofstream(root_ / "hit.session") << "0 0x03 10.5 0 0 11.5 0 0 0 0 0 0 0 0 0\n"
                                            "10.25 0x01 10.5 0 0 11.5 0 0 0 0 0 0 0 0 0\n";
    const fs::path script = Script(
        "arm_session hit.session 0\n"
        "initialize\n"
        "wait 300\n"
        "expect hit 1\n"
        "close\n");
    ASSERT_EQ(Run({"--script", script.string()}), kExitOk) << err_.str() << out_.str();
    ExpectTheHit();
}

TEST_F(ProgramTest, SetupSheetRunsHeadlessPressingTheGivenButton) {
    // Reads the file afresh at each call. A file that does not exist gives an empty text, so the
    // check after cancel also holds when nothing was written.
    auto machineFile = [&] {
        std::ifstream in(root_ / "machine.ini");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Cancel has to come first: after ok the file holds AxisX, and the check for its absence could
    // no longer hold.
    ASSERT_EQ(Run({"--script", Script("setup cancel\n").string()}), kExitOk) << err_.str();
    EXPECT_EQ(machineFile().find("AxisX"), std::string::npos);  // nothing saved
    ASSERT_EQ(Run({"--script", Script("setup ok\n").string()}), kExitOk) << err_.str();
    EXPECT_NE(machineFile().find("AxisX"), std::string::npos) << machineFile();
}

TEST_F(ProgramTest, SetupWithoutAButtonIsRefusedWithoutADisplay) {
    EXPECT_EQ(Run({"--script", Script("setup\n").string()}), kExitBadScript);
    EXPECT_NE(err_.str().find("line 1: without a display, setup needs the button to press"),
              std::string::npos)
        << err_.str();
}

TEST_F(ProgramTest, FailedExpectationGivesStatusOne) {
    // Nothing is initialized, so the count is 0 and the expectation fails on the script's first
    // line.
    const fs::path script = Script("expect init-complete\n");
    EXPECT_EQ(Run({"--script", script.string()}), kExitExpectFailed);
    EXPECT_NE(err_.str().find("expect failed line 1: init-complete 0 times"), std::string::npos)
        << err_.str();
    // The failure belongs to the error stream and must not mix with the printed results.
    EXPECT_EQ(out_.str().find("expect failed"), std::string::npos) << out_.str();
}

TEST_F(ProgramTest, ExpectCountsEventsTheJournalNoLongerHolds) {
    // A start without the arm gives the host a message, an error and the
    // init-complete; a journal of one holds only the last of them. Only the
    // count on line 5 is wrong.
    SetHostJournalCapacity(1);
    const fs::path script = Script(
        "initialize\n"
        "expect message 1\n"
        "expect error 1\n"
        "expect init-complete 1\n"
        "expect message 2\n"
        "close\n");
    // An expectation and not an assertion, so that the capacity is restored on the next line
    // whatever the status.
    EXPECT_EQ(Run({"--script", script.string()}), kExitExpectFailed);
    SetHostJournalCapacity(kHostJournalCapacity);
    const std::string printed = out_.str() + err_.str();
    EXPECT_NE(printed.find("expect failed line 5: message 1 times, expected 2"), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("expect failed line 2"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("expect failed line 3"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("expect failed line 4"), std::string::npos) << printed;
}

TEST_F(ProgramTest, BadScriptLineStopsBeforeAnythingRuns) {
    const fs::path script = Script("initialize\n\nmove_absolute 1 2\n");
    EXPECT_EQ(Run({"--script", script.string()}), kExitBadScript);
    EXPECT_NE(err_.str().find("line 3: move_absolute takes 0 or 4 numbers, got 2"),
              std::string::npos)
        << err_.str();
    EXPECT_EQ(out_.str().find("returned driver_initialize"), std::string::npos);
}

TEST_F(ProgramTest, LineThatCannotBeCarriedOutNamesItsLine) {
    const fs::path script = Script("read_position cb9\ninitialize\n");
    EXPECT_EQ(Run({"--script", script.string()}), kExitBadScript);
    EXPECT_NE(err_.str().find("line 1: no call-back named 'cb9'"), std::string::npos) << err_.str();
}

TEST_F(ProgramTest, DriverThatCannotBeLoadedGivesTheLoadersText) {
    const fs::path missing = root_ / "libnothere.so";
    // The script is empty, so loading the driver is the step that decides the status.
    EXPECT_EQ(Run({"--driver", missing.string(), "--script", Script("").string()}), kExitNoDriver);
    EXPECT_NE(err_.str().find("cannot load the driver: " + missing.string()), std::string::npos)
        << err_.str();
    EXPECT_NE(err_.str().find("No such file"), std::string::npos) << err_.str();
}

TEST_F(ProgramTest, OptionsThatDoNotReadGiveUsageStatus) {
    EXPECT_EQ(Run({"--units", "cubit"}), kExitUsage);
    EXPECT_EQ(Run({"--frobnicate"}), kExitUsage);
    EXPECT_EQ(Run({"--driver"}), kExitUsage);
    EXPECT_NE(err_.str().find("qmxhost: Missing value after '--driver'."), std::string::npos)
        << err_.str();
    EXPECT_EQ(Run({"stray"}), kExitUsage);
    EXPECT_NE(err_.str().find("qmxhost: unexpected argument stray\nUsage: qmxhost [options]\n"
                              "Try 'qmxhost --help' for more.\n"),
              std::string::npos)
        << err_.str();
    // Checked with the others, before the driver starts; the script would
    // otherwise run with an arm that cannot be opened.
    const std::string script = Script("").string();
    // In turn: no number, below the range, too large for a double, empty, and a decimal comma.
    for (const char* speed : {"fast", "-1", "1e999", "", "2,5"}) {
        EXPECT_EQ(Run({"--arm-speed", speed, "--script", script}), kExitUsage) << speed;
    }
    EXPECT_NE(err_.str().find("--arm-speed takes a factor of 0 or more, or max"), std::string::npos)
        << err_.str();
    // 0 is the lowest factor allowed, and max is taken as a word.
    for (const char* speed : {"0", "max", "2.5"}) {
        EXPECT_EQ(Run({"--arm-speed", speed, "--script", script}), kExitOk) << speed;
    }
}

TEST_F(ProgramTest, ScriptThatIsAFolderIsNotRun) {
    // On Linux a folder can be opened for reading and fails at the first read, so without a check
    // it could pass for an empty script, which ends in kExitOk.
    EXPECT_EQ(Run({"--script", root_.string()}), kExitBadScript);
    EXPECT_NE(err_.str().find("cannot open script " + root_.string()), std::string::npos)
        << err_.str();
}

TEST_F(ProgramTest, ExpectOfAnEventTheJournalNeverWritesIsAScriptError) {
    // A misspelt name would otherwise just count 0 events. It is refused while the script is read,
    // so initialize on the line before leaves no trace in the output.
    EXPECT_EQ(Run({"--script", Script("initialize\nexpect hits 4\n").string()}), kExitBadScript);
    EXPECT_NE(err_.str().find("line 2: 'hits' is not an event of the journal"), std::string::npos)
        << err_.str();
    EXPECT_EQ(out_.str().find("returned driver_initialize"), std::string::npos);
}

TEST_F(ProgramTest, HelpListsOptionsScriptCommandsAndExitStatuses) {
    EXPECT_EQ(Run({"--help"}), kExitOk);
    for (const char* text :
         {"Usage: qmxhost [options]", "--script <FILE>", "--arm-session <FILE>",
          "move_absolute [CALLBACK [TIP]]",
          "fit point|line|plane|circle|sphere|cylinder|cone [BALL_RADIUS]", "qif FILE", "csv FILE",
          "Environment:", "Files:", "debug.txt", "Exit status:", "The script was cut short"}) {
        EXPECT_NE(out_.str().find(text), std::string::npos) << text << "\n" << out_.str();
    }
    // The next check looks at the very start of the output, where the help text would still stand.
    out_.str("");
    EXPECT_EQ(Run({"--version"}), kExitOk);
    EXPECT_EQ(out_.str().rfind("qmxhost ", 0), 0u) << out_.str();
}

// Where the driver's debug log would go (the per-user DebugFile, or none
// for the default beside the program), and whether the host warns at start.
struct DebugLogCase {
    // Also becomes the end of the test's name, where GoogleTest allows letters, digits and
    // underscores and wants no name twice.
    const char* name;
    const char* debugFile;     // relative to the test's folder; null: not set
    bool programFolderExists;  // the folder of the "executable"
    const char* warnedPath;    // relative to the test's folder; null: no warning
};

// Printed by its name, not as raw bytes.
void PrintTo(const DebugLogCase& c, std::ostream* out) {
    *out << c.name;
}

// ProgramTest is a plain fixture, so the parameter comes in through the interface class, and SetUp
// and TearDown stay as they are.
class ProgramDebugLogTest : public ProgramTest,
                            public ::testing::WithParamInterface<DebugLogCase> {};

TEST_P(ProgramDebugLogTest, WarnsAtStartNamingALogThatCannotBeWritten) {
    const DebugLogCase& c = GetParam();
    if (!c.programFolderExists) {
        // Replaces the path SetUp gave. The folder "gone" is never made, so a log beside the
        // program has nowhere to go.
        platform::SetExecutablePathForTest((root_ / "gone" / "qmxhost").wstring());
    }
    if (c.debugFile != nullptr) {
        std::ofstream(root_ / "user.ini")
            << "[USER_KOVRA]\nDebugFile=" << (root_ / c.debugFile).string() << "\n";
    }
    // An unwritable log is worth a warning and no more: the status is kExitOk in each case.
    EXPECT_EQ(Run({"--script", Script("").string()}), kExitOk) << err_.str();
    const std::string warning = "warning: the driver's debug log ";
    if (c.warnedPath == nullptr) {
        EXPECT_EQ(err_.str().find(warning), std::string::npos) << err_.str();
    } else {
        EXPECT_NE(err_.str().find(warning + (root_ / c.warnedPath).string() + " cannot be written"),
                  std::string::npos)
            << err_.str();
    }
}

// The setting wins over the default place: the last case has no program folder and yet no warning.
// "none/log" is warned of as "none/log.txt", so the path named is the one with the extension
// added.
INSTANTIATE_TEST_SUITE_P(
    Places, ProgramDebugLogTest,
    ::testing::Values(DebugLogCase{"DefaultBesideTheProgram", nullptr, true, nullptr},
                      DebugLogCase{"DefaultInAMissingFolder", nullptr, false, "gone/debug.txt"},
                      DebugLogCase{"SettingInAMissingFolder", "none/log.txt", true, "none/log.txt"},
                      DebugLogCase{"SettingWithoutExtension", "none/log", true, "none/log.txt"},
                      DebugLogCase{"SettingInAWritableFolder", "log.txt", false, nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace qmxhost
