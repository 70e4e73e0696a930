/*
 * Checks the position corrections of QnwVolcomp by writing small map files to a temporary folder,
 * loading them and comparing the results with values worked out by hand. The fixture creates the
 * host before a test and destroys it afterwards, so machine, part program and message journal
 * start fresh. A typical test builds a MapFile, passes it through Load, then calls Correct, which
 * runs both directions from the same position. The expected error is subtracted when coming from
 * the machine and added when going to it. Later tests read the host journal and the debug log to
 * check messages, and the last one goes through the factory.
 */
#include "kovra/volcomp/qnw/qnw_volcomp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kovra/host/string_ids.h"
#include "kovra/terminal/terminal.h"
#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/journal.h"
#include "tests/volcomp/comp_map_files.h"

using compmap_test::MapFile;
using compmap_test::TempFolder;
using compmap_test::WriteBinary;
using compmap_test::WriteText;

namespace {

constexpr double kTolerance = 1e-12;  // mm; far below any table value used here

// Both results start from the same position. They are not a round trip, so one cannot be used to
// check that the other undoes it.
struct Corrected {
    CPoint3 fromMachine;
    CPoint3 toMachine;
};

// Writes a map file and loads it into a method, as the factory would, for
// the host's machine and part program.
class QnwMethod : public ::testing::Test {
protected:
    // The host must exist before Method asks for its machine and part program. Clearing the
    // journal keeps start-up events out of the message checks.
    void SetUp() override {
        qmxhost::CreateHost();
        qmxhost::ClearHostJournal();
    }
    void TearDown() override { qmxhost::DestroyHost(); }

    // Widens byte by byte, which gives the right name only while the path is plain ASCII.
    std::wstring Wide(const std::string& name) const {
        const std::string path = folder.File(name).string();
        return std::wstring(path.begin(), path.end());
    }

    // The two rotary flags are read from the fixture at this moment, so a test has to set them
    // before calling Method or Load. Changing them later does not reach a method already made.
    std::unique_ptr<QnwVolcomp> Method(CPoint3 volOffset = CPoint3()) const {
        auto method = std::make_unique<QnwVolcomp>();
        method->SetParameters(qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0, rotabPresent,
                              rotabFlag2, 0, volOffset);
        return method;
    }

    // The default name is reused, so a second Load in the same test overwrites the earlier
    // comp.dat. The checks are EXPECT because gtest's ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    std::unique_ptr<QnwVolcomp> Load(const MapFile& file, CPoint3 volOffset = CPoint3(),
                                     const std::string& name = "comp.dat") {
        WriteBinary(folder.File(name), file.Values());
        auto method = Method(volOffset);
        EXPECT_EQ(method->LoadCompensation(Wide(name).c_str(), 0), 1);
        EXPECT_EQ(method->IsValid(), 1);
        return method;
    }

    static Corrected Correct(QnwVolcomp& method, CPoint3 position, CPoint3 probe) {
        Corrected result;
        CPoint3 in = position;
        // The input goes in by pointer, so it is set again from position before the second call.
        // Both directions then start equal whatever the first call does with it.
        method.CompensateFromCMM(probe, &in, &result.fromMachine);
        in = position;
        method.CompensateToCMM(probe, &in, &result.toMachine);
        return result;
    }

    TempFolder folder;
    int rotabPresent = 0;
    int rotabFlag2 = 0;
};

// The tolerance is absolute. Near 890, the largest coordinate used here, neighbouring doubles are
// about 1.1e-13 apart, so 1e-12 leaves room for a few rounding steps and no more.
void ExpectPoint(const CPoint3& actual, double x, double y, double z) {
    EXPECT_NEAR(actual.x, x, kTolerance);
    EXPECT_NEAR(actual.y, y, kTolerance);
    EXPECT_NEAR(actual.z, z, kTolerance);
}

MapFile Model(double typeCode) {
    MapFile file;
    file.typeCode = typeCode;
    return file;
}

TEST_F(QnwMethod, AllZeroTablesLeaveEveryPositionUnchanged) {
    const CPoint3 position(123.4, -56.7, 890.1);
    // A nonzero probe matters here: with a zero one, a stray term that adds the probe vector
    // itself to the position would go unnoticed.
    const CPoint3 probe(10.0, -20.0, 30.0);
    for (double model : {0.0, 1.0, 2.0, 3.0, 8.0, 9.0, 16.0}) {
        SCOPED_TRACE(model);
        auto method = Load(Model(model));
        const Corrected c = Correct(*method, position, probe);
        ExpectPoint(c.fromMachine, position.x, position.y, position.z);
        ExpectPoint(c.toMachine, position.x, position.y, position.z);
    }
}

TEST_F(QnwMethod, Model8PositionErrorOfXMovesXAlone) {
    // A constant table gives the same value at every lookup, so the expected X is 249.998 from the
    // machine and 250.002 to it. The nonzero probe shows that table 0 has no lever arm.
    auto method = Load(Model(8.0).Fill(0, 0.002));
    const Corrected c = Correct(*method, CPoint3(250.0, 120.0, -40.0), CPoint3(5.0, 6.0, 7.0));
    ExpectPoint(c.fromMachine, 250.0 - 0.002, 120.0, -40.0);
    ExpectPoint(c.toMachine, 250.0 + 0.002, 120.0, -40.0);
}

TEST_F(QnwMethod, Model8RotationAboutZGrowsWithYAndTheProbeAlongY) {
    auto method = Load(Model(8.0).Fill(5, 0.0001));
    // The probe lies along Y alone. This table also moves Y by the probe's X part, which is zero
    // here, so Y must stay as it is.
    const CPoint3 probe(0.0, 100.0, 0.0);
    for (double y : {0.0, 100.0, 300.0}) {
        SCOPED_TRACE(y);
        const Corrected c = Correct(*method, CPoint3(50.0, y, 20.0), probe);
        // The lever arm is the machine Y plus the probe Y. At y = 300 the error is 0.03 + 0.01 =
        // 0.04, giving X = 49.96 from the machine and 50.04 to it.
        const double errX = y * 0.0001 + 100.0 * 0.0001;
        ExpectPoint(c.fromMachine, 50.0 - errX, y, 20.0);
        ExpectPoint(c.toMachine, 50.0 + errX, y, 20.0);
    }
}

// Every table holds its own value, so a term taken from a wrong table or
// with a wrong sign shows.
MapFile AllTables(double typeCode, bool withStraightnessTables) {
    MapFile file = Model(typeCode);
    for (int t = 0; t < 23; ++t) {
        if (t >= 18 && !withStraightnessTables) continue;
        // Signs alternate and sizes grow with the index: table 0 holds 1e-6, table 1 holds -2e-6
        // and table 22 holds 23e-6. The type 3 tables are not filled here, so model 3 runs without
        // values of its own in them.
        file.Fill(t, 1e-6 * (t + 1) * (t % 2 == 0 ? 1.0 : -1.0));
    }
    return file;
}

TEST_F(QnwMethod, Model9CorrectsAsModel2WithoutTablesT18ToT22) {
    const CPoint3 position(100.0, 200.0, 300.0);
    const CPoint3 probe(1.0, 2.0, 3.0);
    // The temporary method lives until the end of the full statement, so dereferencing the result
    // of Load inside the call is valid. The three maps have separate file names.
    const Corrected model9 =
        Correct(*Load(AllTables(9.0, true), CPoint3(), "nine.dat"), position, probe);
    const Corrected model2Without =
        Correct(*Load(AllTables(2.0, false), CPoint3(), "two.dat"), position, probe);
    const Corrected model2With =
        Correct(*Load(AllTables(2.0, true), CPoint3(), "two-all.dat"), position, probe);

    ExpectPoint(model9.fromMachine, model2Without.fromMachine.x, model2Without.fromMachine.y,
                model2Without.fromMachine.z);
    ExpectPoint(model9.toMachine, model2Without.toMachine.x, model2Without.toMachine.y,
                model2Without.toMachine.z);
    // Model 2 itself does read them.
    EXPECT_GT(std::fabs(model2With.fromMachine.z - model2Without.fromMachine.z), 1e-6);
}

// The probe enters the formulas only as its difference from the volumetric offset. With both equal
// the difference is zero, so the result must match a run with no offset and a zero probe.
TEST_F(QnwMethod, VolumetricOffsetEqualToTheProbeCancelsTheProbeTerms) {
    const CPoint3 position(100.0, 200.0, 300.0);
    const CPoint3 probe(15.0, -25.0, 35.0);
    for (double model : {1.0, 3.0, 8.0}) {
        SCOPED_TRACE(model);
        const Corrected offset = Correct(*Load(AllTables(model, true), probe), position, probe);
        const Corrected bare = Correct(*Load(AllTables(model, true)), position, CPoint3());
        ExpectPoint(offset.fromMachine, bare.fromMachine.x, bare.fromMachine.y, bare.fromMachine.z);
        ExpectPoint(offset.toMachine, bare.toMachine.x, bare.toMachine.y, bare.toMachine.z);
        // Shows that the bare run does correct something, so the two sides do not agree merely
        // because nothing moved.
        EXPECT_NE(bare.fromMachine.x, position.x);
    }
}

// The error of one axis depends on the coordinates of the others. If the code stored a new X
// before reading the old one for Y or Z, the in-place result would drift from the one with
// separate points.
TEST_F(QnwMethod, SamePointAsInAndOutIsCorrectedInPlace) {
    auto method = Load(AllTables(1.0, true));
    const CPoint3 position(100.0, 200.0, 300.0);
    const CPoint3 probe(1.0, 2.0, 3.0);
    const Corrected apart = Correct(*method, position, probe);

    CPoint3 point = position;
    method->CompensateFromCMM(probe, &point, &point);
    ExpectPoint(point, apart.fromMachine.x, apart.fromMachine.y, apart.fromMachine.z);
    point = position;
    method->CompensateToCMM(probe, &point, &point);
    ExpectPoint(point, apart.toMachine.x, apart.toMachine.y, apart.toMachine.z);
}

// One table at a time holds a ramp (entry i is i * 1e-6), looked up at
// X = 100, Y = 200 or Z = 300 (step 10: entries 10, 20, 30) with the probe
// vector (1, 2, 3). The errors are the table's value times the coefficients
// that the model's formulas give that table.
struct TermCase {
    const char* name;
    double typeCode;
    bool type3Table;  // G0-G5 rather than T0-T22
    int table;
    int axis;  // where the table is looked up: 0 X, 1 Y, 2 Z
    // Multipliers, not millimetres. For M1_T9 the table is looked up at Y = 200, entry 20, value
    // 20e-6. With errX = -303 the X error is -0.00606, so X becomes 100.00606 from the machine and
    // 99.99394 to it.
    double errX, errY, errZ;
};

// gtest finds this by argument lookup and prints the name on failure instead of the raw bytes of
// the struct.
void PrintTo(const TermCase& c, std::ostream* os) {
    *os << c.name;
}

class QnwTerms : public QnwMethod, public ::testing::WithParamInterface<TermCase> {};

TEST_P(QnwTerms, TableEntersTheErrorsWithItsCoefficients) {
    const TermCase& c = GetParam();
    MapFile file = Model(c.typeCode);
    std::vector<double>& table = c.type3Table ? file.type3[c.table] : file.linear[c.table];
    // Fifty entries reach past entry 30, the highest one looked up here. A ramp instead of a
    // constant makes a lookup along the wrong axis give a different value.
    for (int i = 0; i < 50; ++i) table.push_back(i * 1e-6);
    auto method = Load(file);

    // Axis 0, 1 and 2 give 10e-6, 20e-6 and 30e-6, the entries at X = 100, Y = 200 and Z = 300.
    const double value = (c.axis + 1) * 10 * 1e-6;
    const Corrected r = Correct(*method, CPoint3(100.0, 200.0, 300.0), CPoint3(1.0, 2.0, 3.0));
    ExpectPoint(r.fromMachine, 100.0 - c.errX * value, 200.0 - c.errY * value,
                300.0 - c.errZ * value);
    ExpectPoint(r.toMachine, 100.0 + c.errX * value, 200.0 + c.errY * value,
                300.0 + c.errZ * value);
}

// The coefficients are left as sums and products to show their origin. -300 - 3 is minus machine Z
// and probe Z, and 100 * 303 is machine X times that same Z sum. Cases with three zeros, such as
// M8_T18 and M9_T21, check that a model ignores a table that is filled. The names become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Models, QnwTerms,
    ::testing::Values(
        // Model 1: T18-T22 at Y.
        TermCase{"M1_T0", 1, false, 0, 0, 1, 0, 0}, TermCase{"M1_T18", 1, false, 18, 1, -100, 0, 0},
        TermCase{"M1_T19", 1, false, 19, 1, 0, 100, 0},
        TermCase{"M1_T20", 1, false, 20, 1, 0, 0, -100},
        TermCase{"M1_T21", 1, false, 21, 1, 0, 100 * 303, -100 * 2},
        TermCase{"M1_T22", 1, false, 22, 1, -100 * 303, 0, 100 * 101},
        TermCase{"M1_T9", 1, false, 9, 1, -300 - 3, 0, 100 + 1},
        TermCase{"M1_T11", 1, false, 11, 1, 2, -100 - 1, 0},
        TermCase{"M1_T3", 1, false, 3, 0, 0, 300 + 3, -2},
        // Models 8 and 16.
        TermCase{"M8_T5", 8, false, 5, 0, 200 + 2, -1, 0},
        TermCase{"M8_T3", 8, false, 3, 0, 0, 300 + 3, -200 - 2},
        TermCase{"M8_T9", 8, false, 9, 1, -300 - 3, 0, 1},
        TermCase{"M8_T13", 8, false, 13, 2, -1, 0, 0},
        TermCase{"M8_T14", 8, false, 14, 2, 0, -1, 0}, TermCase{"M8_T8", 8, false, 8, 1, 0, 0, -1},
        TermCase{"M8_T18", 8, false, 18, 1, 0, 0, 0},
        TermCase{"M16_T9", 16, false, 9, 1, -300 - 3, 0, 1},
        // Model 2: T18-T22 at Z.
        TermCase{"M2_T4", 2, false, 4, 0, -300 - 3, 0, 1},
        TermCase{"M2_T9", 2, false, 9, 1, -3, 0, 1},
        TermCase{"M2_T15", 2, false, 15, 2, 200 + 2, -1, 0},
        TermCase{"M2_T16", 2, false, 16, 2, 0, 3, -200 - 2},
        TermCase{"M2_T6", 2, false, 6, 1, 0, 1, 0}, TermCase{"M2_T12", 2, false, 12, 2, 0, 0, 1},
        TermCase{"M2_T18", 2, false, 18, 2, -200, 0, 0},
        TermCase{"M2_T19", 2, false, 19, 2, 0, -200, 0},
        TermCase{"M2_T20", 2, false, 20, 2, 0, 0, 200},
        TermCase{"M2_T21", 2, false, 21, 2, 0, 200 * 3, -200 * 202},
        TermCase{"M2_T22", 2, false, 22, 2, -200 * 3, 0, 200},
        // Other model types: as model 2 without T18-T22.
        TermCase{"M0_T15", 0, false, 15, 2, 200 + 2, -1, 0},
        TermCase{"M9_T21", 9, false, 21, 2, 0, 0, 0},
        // Model 3: model 2 plus G0-G5 at X.
        TermCase{"M3_T22", 3, false, 22, 2, -200 * 3, 0, 200},
        TermCase{"M3_G0", 3, true, 0, 0, 200, 0, 0}, TermCase{"M3_G1", 3, true, 1, 0, 0, -200, 0},
        TermCase{"M3_G2", 3, true, 2, 0, 0, 0, -200},
        TermCase{"M3_G3", 3, true, 3, 0, 0, 200 * 303, -200 * 202},
        TermCase{"M3_G4", 3, true, 4, 0, -200 * 303, 0, 200},
        TermCase{"M3_G5", 3, true, 5, 0, 200 * 202, -200, 0}),
    [](const ::testing::TestParamInfo<TermCase>& term) { return std::string(term.param.name); });

// A map with rotary tables: 0x80 extended header, 0x04 rotary data, model 8.
MapFile RotaryMap(bool withRotary) {
    // Both variants keep the extended header bit and the same linear tables, so only the rotary
    // part differs: the type code is 140 with it and 136 without.
    MapFile file = Model(withRotary ? 0x80 + 0x04 + 8.0 : 0x80 + 8.0);
    file.rotaryCount = withRotary ? 36.0 : 0.0;
    for (int t = 0; t < 18; ++t) file.Fill(t, 1e-6 * (t + 1));
    // The value is thousands of times larger than the linear ones, so any leak into a correction
    // would be plain to see.
    for (auto& table : file.rotary) table.assign(36, 0.25);
    return file;
}

TEST_F(QnwMethod, RotaryTablesAreKeptButLeaveTheCorrectionsAlone) {
    // Must come before Load, which hands the flag to the method.
    rotabPresent = 1;
    auto rotary = Load(RotaryMap(true), CPoint3(), "rotary.dat");
    auto plain = Load(RotaryMap(false), CPoint3(), "plain.dat");
    ASSERT_EQ(rotary->Map()->hasRotaryData, 1);
    // Entry 35 is the last of the 36, so this also shows that the table was read to its end.
    EXPECT_EQ(rotary->Map()->rotaryTables[5][35], 0.25);

    const CPoint3 position(100.0, 200.0, 300.0);
    const CPoint3 probe(1.0, 2.0, 3.0);
    const Corrected withTables = Correct(*rotary, position, probe);
    const Corrected without = Correct(*plain, position, probe);
    ExpectPoint(withTables.fromMachine, without.fromMachine.x, without.fromMachine.y,
                without.fromMachine.z);
    ExpectPoint(withTables.toMachine, without.toMachine.x, without.toMachine.y,
                without.toMachine.z);
}

std::vector<std::string> HostMessages() {
    std::vector<std::string> lines;
    for (const qmxhost::JournalEvent& event : qmxhost::HostJournal()) {
        if (event.kind == qmxhost::EventKind::kMessage ||
            event.kind == qmxhost::EventKind::kMessageBox) {
            // Thirteen characters keep the kind and the number and drop the text. "message 44163"
            // fills them exactly, while "msgbox 44342 " is one shorter and keeps its trailing
            // space, which the expected strings therefore include.
            lines.push_back(qmxhost::FormatJournalEvent(event).substr(0, 13));
        }
    }
    return lines;
}

TEST_F(QnwMethod, MapThatCannotBeUsedSendsMessage44163ThenShowsBox44342) {
    MapFile tooLong = Model(0x80 + 8.0);
    // A count of 201 makes the loader return kBadCounts. This file can be opened, unlike the other
    // two cases, yet the user must get the same two messages.
    tooLong.linearCount = 201.0;
    WriteBinary(folder.File("long.dat"), tooLong.Values());
    std::filesystem::create_directory(folder.File("comp.dat"));  // cannot be opened as a file
    const std::vector<std::string> expected = {"message 44163", "msgbox 44342 "};

    struct Case {
        const char* file;
        int result;
    };
    for (const Case& c :
         {Case{"absent.dat", CompMap::kCannotOpen}, Case{"comp.dat", CompMap::kCannotOpen},
          Case{"long.dat", CompMap::kBadCounts}}) {
        SCOPED_TRACE(c.file);
        // Without this the messages of the earlier cases would add up and the exact comparison
        // would fail from the second case on.
        qmxhost::ClearHostJournal();
        auto method = Method();
        EXPECT_EQ(method->LoadCompensation(Wide(c.file).c_str(), 0), c.result);
        EXPECT_EQ(method->IsValid(), 0);
        EXPECT_EQ(HostMessages(), expected);
    }
}

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps the "\r\n" endings as written, and the expected log lines include them.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(QnwMethod, LoadingAndBothDirectionsAreLogged) {
    WriteBinary(folder.File("rotary.dat"), RotaryMap(true).Values());
    const std::wstring logName = Wide("log.txt");
    ASSERT_EQ(debug.OpenLogFile(logName.c_str(), nullptr, nullptr), 1);

    // The rotary note needs a rotary table on the machine and the second
    // flag clear.
    rotabPresent = 1;
    auto method = Method();
    EXPECT_EQ(method->LoadCompensation(Wide("rotary.dat").c_str(), 0), 1);
    // The first method already has its flags, so this affects the next two. The second load
    // succeeds but must not write the rotary note, which is why the note is expected once and the
    // nResult=1 line twice.
    rotabFlag2 = 1;
    EXPECT_EQ(Method()->LoadCompensation(Wide("rotary.dat").c_str(), 0), 1);
    EXPECT_EQ(Method()->LoadCompensation(Wide("absent.dat").c_str(), 0), 0);

    const CPoint3 probe;
    CPoint3 in(10.0, 20.0, 30.0);
    // Distinct values show that the entry line prints the output point as it was handed in, before
    // any correction is stored.
    CPoint3 out(-1.0, -2.0, -3.0);
    method->CompensateFromCMM(probe, &in, &out);
    const CPoint3 corrected = out;
    CPoint3 same(10.0, 20.0, 30.0);
    method->CompensateToCMM(probe, &same, &same);
    // The log is closed before it is read, so that its contents are complete in the file.
    debug.CloseLogFile();

    const std::string log = ReadFile(folder.File("log.txt"));
    const std::string path = folder.File("rotary.dat").string();
    EXPECT_EQ(CountOf(log, "CMM=KOVRA QNW_Volcomp Filename=[" + path + "], nResult=1\r\n"), 2);
    EXPECT_EQ(CountOf(log, "CMM=KOVRA QNW_Volcomp Filename=[" + folder.File("absent.dat").string() +
                               "], nResult=0\r\n"),
              1);
    EXPECT_EQ(CountOf(log,
                      "CMM=KOVRA Q&W volcomp - rotab present and compmap includes rotary "
                      "comp data\r\n"),
              1);
    EXPECT_EQ(CountOf(log,
                      "QnwVolcomp Entering CompensateFromCMM with in=(10.000000 20.000000 "
                      "30.000000), out=(-1.000000 -2.000000 -3.000000)\r\n"),
              1);
    char exitLine[200];
    std::snprintf(exitLine, sizeof exitLine,
                  "QnwVolcomp: exiting CompensateFromCMM with in=(10.000000 20.000000 30.000000), "
                  "out=(%f %f %f)\r\n",
                  corrected.x, corrected.y, corrected.z);
    EXPECT_EQ(CountOf(log, exitLine), 1);
    EXPECT_EQ(CountOf(log,
                      "QnwVolcomp Entering CompensateToCMM with in=(10.000000 20.000000 "
                      "30.000000), out=(10.000000 20.000000 30.000000)\r\n"),
              1);
    // In place: the exit line shows the new position twice.
    std::snprintf(exitLine, sizeof exitLine,
                  "QnwVolcomp Exiting CompensateToCMM with in=(%f %f %f), out=(%f %f %f)\r\n",
                  same.x, same.y, same.z, same.x, same.y, same.z);
    EXPECT_EQ(CountOf(log, exitLine), 1);
    // If nothing had moved, the entry and exit positions would be equal and the exit line would
    // not show which one was printed.
    EXPECT_NE(same.x, 10.0);
}

// The factory gives method 14 the fixed name "comp.dat", relative to the
// current folder, whatever CompensFileName says.
TEST_F(QnwMethod, FactoryLoadsCompDatFromTheCurrentFolderWhateverCompensFileNameHolds) {
    WriteBinary(folder.File("comp.dat"), Model(8.0).Fill(0, 0.002).Values());
    // The two files differ widely in the error of X, so the result tells which was loaded: 99.998
    // for comp.dat, 99.5 for other.dat.
    WriteBinary(folder.File("other.dat"), Model(8.0).Fill(0, 0.5).Values());
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    Volcomp* method = InitializeVolcomp(14, qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0,
                                        0, 0, 0, CPoint3(), L"other.dat", 0);
    // The current folder belongs to the whole process. It is restored before the ASSERT below,
    // which could otherwise leave the test with the temporary folder still current.
    std::filesystem::current_path(before);

    ASSERT_NE(method, nullptr);
    CPoint3 point(100.0, 0.0, 0.0);
    method->CompensateFromCMM(CPoint3(), &point, &point);
    EXPECT_NEAR(point.x, 100.0 - 0.002, kTolerance);
    CloseVolcomp(method);

    // Without comp.dat there, no method, after the method's own messages.
    std::filesystem::current_path(folder.Path());
    // other.dat stays in place, so a factory that fell back to the given name would return a
    // method and fail the check.
    std::filesystem::remove(folder.File("comp.dat"));
    qmxhost::ClearHostJournal();
    EXPECT_EQ(InitializeVolcomp(14, qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0, 0, 0, 0,
                                CPoint3(), L"other.dat", 0),
              nullptr);
    std::filesystem::current_path(before);
    EXPECT_EQ(HostMessages(), (std::vector<std::string>{"message 44163", "msgbox 44342 "}));
}

}  // namespace
