/*
 * Tests the method that reads an ORV file of three axis records and corrects points from them.
 * Most tests build records in memory, change the few fields they need, write them to the fixture's
 * folder and load them back, so the file layout is exercised along with the arithmetic. A
 * successful load gives 1 here, and a failure gives one of the store's result codes plus a message
 * box in the host journal. Corrections are in micrometres or microradians in the file and in
 * millimetres on the points.
 */
#include "kovra/volcomp/orv/orv_standard_volcomp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kovra/host/string_ids.h"
#include "kovra/volcomp/orv/orv_store.h"
#include "outside/qmxhost/host_control.h"
#include "platform/module.h"
#include "tests/volcomp/orv_files.h"
#include "tests/volcomp/orv_log.h"

namespace {

using orv_test::Record;
using orv_test::Wide;
namespace fs = std::filesystem;

// Neighbouring doubles near 300 lie about 6e-14 apart, so this leaves room for a few roundings yet
// is far below the nanometre-sized effects being checked.
constexpr double kTolerance = 1e-12;  // mm

class OrvStandardMethod : public ::testing::Test {
protected:
    void SetUp() override {
        qmxhost::CreateHost();
        qmxhost::ClearHostJournal();
        // A file not found under its own name is also looked for in a fixed folder below the drive
        // root. Pointing the root into the test's folder keeps files on the real drive from
        // satisfying a load that should fail.
        platform::SetDriveRootForTest(Wide(folder.File("drive")));
    }
    void TearDown() override {
        // The drive root is process-wide, so it must not stay pointed at a folder that is about to
        // be removed.
        platform::SetDriveRootForTest(L"");
        qmxhost::DestroyHost();
    }

    // A method set up as the factory does, with the host's machine and part
    // program, loading the records written to a file of the test's folder.
    std::unique_ptr<OrvStandardVolcomp> Load(const std::vector<Record>& records,
                                             CPoint3 volOffset = CPoint3()) {
        // Every call overwrites the same file, so a second Load in one test replaces the first
        // one's records.
        orv_test::WriteFile(file, records);
        auto method = std::make_unique<OrvStandardVolcomp>();
        method->SetParameters(qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0, 0, 0, 1,
                              volOffset);
        loadResult = method->LoadCompensation(Wide(file).c_str(), 0);
        return method;
    }

    orv_test::TempFolder folder;
    fs::path file = folder.File("orv.dat");
    int loadResult = 0;
};

TEST_F(OrvStandardMethod, LoadAndEachDirectionWriteTheirLogLines) {
    std::vector<Record> records = orv_test::Empty();
    // An X error of 5 um in every sample of the X record: 100 becomes 100.005 from the machine and
    // 99.995 towards it.
    records[0].Start(0.0).Step(10.0).Fill(0, 5.0);
    orv_test::LogCapture log(folder.File("log.txt"));
    ASSERT_TRUE(log.Opened());

    auto method = Load(records);
    CPoint3 point(100.0, 0.0, 0.0);
    method->CompensateFromCMM(CPoint3(), &point, &point);
    CPoint3 in(100.0, 0.0, 0.0);
    // Nonzero starting values make the entering line show what out held before the call, and the
    // exiting line show that all three coordinates were overwritten.
    CPoint3 out(1.0, 2.0, 3.0);
    method->CompensateToCMM(CPoint3(), &in, &out);
    const std::vector<std::string> lines = log.CloseAndRead();

    EXPECT_EQ(loadResult, 1);
    EXPECT_EQ(method->IsValid(), 1);
    EXPECT_TRUE(orv_test::MessageBoxes().empty());
    const std::vector<std::string> expected = {
        "CMM=KOVRA OrvStandardVolcomp FileName=:" + file.string() + ":",
        "CMM=KOVRA ORV OrvReadCompFile results=1",
        // in and out are the same point: the exit line shows it corrected.
        "OrvStandardVolcomp Entering CompensateFromCMM with in=(100.000000 0.000000 0.000000), "
        "out=(100.000000 0.000000 0.000000)",
        "OrvStandardVolcomp: exiting CompensateFromCMM with in=(100.005000 0.000000 0.000000), "
        "out=(100.005000 0.000000 0.000000)",
        "OrvStandardVolcomp Entering CompensateToCMM with in=(100.000000 0.000000 0.000000), "
        "out=(1.000000 2.000000 3.000000)",
        "OrvStandardVolcomp Exiting CompensateToCMM with in=(100.000000 0.000000 0.000000), "
        "out=(99.995000 0.000000 0.000000)",
    };
    // Comparing the whole list also fixes the order and rules out extra lines.
    EXPECT_EQ(lines, expected);
}

TEST_F(OrvStandardMethod, FileThatCannotBeUsedShowsMessageBox44342AndStaysInvalid) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int result;
    };
    std::vector<Record> equalLimits = orv_test::Empty();
    // The check compares the start as stored, which is negated, with top. Here both are 4321, so
    // the actual start is -4321. Using the last record shows that the check reaches beyond the
    // first.
    equalLimits[2].negatedStart = equalLimits[2].top;
    const std::vector<unsigned char> whole = orv_test::Bytes(orv_test::Empty());
    // A file must hold at least one whole record. The first case is cut below that size, while the
    // second has its full length and fails on its contents.
    const Case cases[] = {
        {"shorter than a record", {whole.begin(), whole.begin() + 2503}, kOrvTooShort},
        {"equal start and top", orv_test::Bytes(equalLimits), kOrvBadLimits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qmxhost::ClearHostJournal();
        orv_test::WriteBytes(file, c.bytes);
        // A fresh method for each case, and a journal cleared above, so neither validity nor boxes
        // carry over from the case before.
        OrvStandardVolcomp method;
        method.SetParameters(qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0, 0, 0, 1,
                             CPoint3());
        EXPECT_EQ(method.LoadCompensation(Wide(file).c_str(), 0), c.result);
        EXPECT_EQ(method.IsValid(), 0);
        const auto boxes = orv_test::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].code, IDS_KOVRA_VOLCOMP_FAILED);
    }

    qmxhost::ClearHostJournal();
    OrvStandardVolcomp missing;
    missing.SetParameters(qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0, 0, 0, 1,
                          CPoint3());
    EXPECT_EQ(missing.LoadCompensation(Wide(folder.File("none.dat")).c_str(), 0), kOrvCannotOpen);
    // A null name is reported like a file that cannot be opened. Each of the two failed loads
    // shows its own box, hence the count of 2 below.
    EXPECT_EQ(missing.LoadCompensation(nullptr, 0), kOrvCannotOpen);
    EXPECT_EQ(missing.IsValid(), 0);
    EXPECT_EQ(orv_test::MessageBoxes().size(), 2u);
}

TEST_F(OrvStandardMethod, VolOffsetShiftsThePositionBeforeTheCorrection) {
    std::vector<Record> records = orv_test::Empty();
    records[0].Square(10.0);  // X rises by 10 urad times Y
    auto method = Load(records, CPoint3(1.0, 100.0, -2.0));
    ASSERT_EQ(loadResult, 1);

    // Y 300 less the offset is 200: 2000 nm. An offset applied afterwards, or
    // to the probe vector, would give 3000.
    CPoint3 in(10.0, 300.0, 5.0);
    CPoint3 out;
    // x is 10 - 1 = 9 plus 200 mm times 10 urad = 0.002, giving 9.002; z is 5 - (-2) = 7.
    method->CompensateFromCMM(CPoint3(0.0, 0.0, 0.0), &in, &out);
    EXPECT_NEAR(out.x, 9.0 + 0.002, kTolerance);
    EXPECT_NEAR(out.y, 200.0, kTolerance);
    EXPECT_NEAR(out.z, 7.0, kTolerance);
    EXPECT_EQ(in.y, 300.0) << "a separate out leaves in alone";

    // Back to the machine: corrected first, then shifted by the offset.
    CPoint3 back;
    // The correction must see Y 200, not 300: 9.002 - 0.002 + 1 = 10. Adding the offset first
    // would take off 0.003 and end at 9.999.
    method->CompensateToCMM(CPoint3(0.0, 0.0, 0.0), &out, &back);
    EXPECT_NEAR(back.x, 10.0, kTolerance);
    EXPECT_NEAR(back.y, 300.0, kTolerance);
    EXPECT_NEAR(back.z, 5.0, kTolerance);
}

TEST_F(OrvStandardMethod, ZeroRecordsPassPositionsShiftedByVolOffsetOnly) {
    auto method = Load(orv_test::Empty(), CPoint3(0.5, -0.25, 2.0));
    ASSERT_EQ(loadResult, 1);
    CPoint3 point(10.0, 20.0, 30.0);
    method->CompensateFromCMM(CPoint3(5.0, 6.0, 7.0), &point, &point);
    // Exact comparison works because 0.5, 0.25 and 2 have exact binary forms and zero records add
    // nothing. The nonzero probe vector must leave no trace either.
    EXPECT_EQ(point.x, 9.5);
    EXPECT_EQ(point.y, 20.25);
    EXPECT_EQ(point.z, 28.0);
    method->CompensateToCMM(CPoint3(5.0, 6.0, 7.0), &point, &point);
    EXPECT_EQ(point.x, 10.0);
    EXPECT_EQ(point.y, 20.0);
    EXPECT_EQ(point.z, 30.0);
}

TEST_F(OrvStandardMethod, FactoryMakesMethod11FromTheSettingsFile) {
    std::vector<Record> records = orv_test::Empty();
    // Column 1 of the Y record is the Y error. The samples run from -100 in steps of 4, so Y 50
    // falls halfway between samples 37 and 38, both -3 um: 50 - 0.003 = 49.997.
    records[1].Start(-100.0).Step(4.0).Fill(1, -3.0);
    orv_test::WriteFile(file, records);
    Volcomp* method = InitializeVolcomp(11, qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0,
                                        0, 0, 1, CPoint3(), Wide(file).c_str(), 0);
    ASSERT_NE(method, nullptr);
    EXPECT_NE(dynamic_cast<OrvStandardVolcomp*>(method), nullptr);
    CPoint3 point(0.0, 50.0, 0.0);
    method->CompensateFromCMM(CPoint3(), &point, &point);
    EXPECT_NEAR(point.y, 49.997, kTolerance);
    CloseVolcomp(method);

    // When the load fails, the factory returns null instead of an invalid method, so there is
    // nothing to close.
    EXPECT_EQ(InitializeVolcomp(11, qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0, 0, 0, 1,
                                CPoint3(), Wide(folder.File("none.dat")).c_str(), 0),
              nullptr);
    const auto boxes = orv_test::MessageBoxes();
    // One box in total: the failed load raised it, and the successful one before it raised none.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].code, IDS_KOVRA_VOLCOMP_FAILED);
}

}  // namespace
