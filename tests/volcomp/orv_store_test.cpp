#include "kovra/volcomp/orv/orv_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/module.h"
#include "tests/volcomp/orv_files.h"

namespace {

using orv_test::Record;
using orv_test::TempFolder;
using orv_test::Wide;
namespace fs = std::filesystem;

constexpr double kTolerance = 1e-12;  // mm

class OrvFile : public ::testing::Test {
protected:
    // Loads records from a file of the test's folder; expects success.
    void Load(const std::vector<Record>& records) {
        const fs::path file = folder.File("orv.dat");
        orv_test::WriteFile(file, records);
        ASSERT_EQ(OrvReadCompFile(Wide(file).c_str()), kOrvLoaded);
    }

    TempFolder folder;
};

TEST_F(OrvFile, LoadWhileAReaderCorrectsGivesItTheOldOrTheNewRecordsWhole) {
    // File a moves X by 5 um and Y by 1 um, file b by 9 and 3: a reader that
    // saw records of both would move X and Y by a pair of neither.
    std::vector<Record> a = orv_test::Empty();
    a[0].Start(0.0).Step(10.0).Fill(0, 5.0);
    a[1].Start(0.0).Step(10.0).Fill(1, 1.0);
    std::vector<Record> b = orv_test::Empty();
    b[0].Start(0.0).Step(10.0).Fill(0, 9.0);
    b[1].Start(0.0).Step(10.0).Fill(1, 3.0);
    const fs::path fileA = folder.File("a.dat");
    const fs::path fileB = folder.File("b.dat");
    orv_test::WriteFile(fileA, a);
    orv_test::WriteFile(fileB, b);
    ASSERT_EQ(OrvReadCompFile(Wide(fileA).c_str()), kOrvLoaded);

    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        const double probe[3] = {0.0, 0.0, 0.0};
        while (!stop.load(std::memory_order_relaxed)) {
            double p[3] = {100.0, 100.0, 0.0};
            OrvCorrect(probe, p, 1);
            const long dx = std::lround((p[0] - 100.0) * 1000.0);
            const long dy = std::lround((p[1] - 100.0) * 1000.0);
            if (!((dx == 5 && dy == 1) || (dx == 9 && dy == 3))) mixed.fetch_add(1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(OrvReadCompFile(Wide(i % 2 == 0 ? fileB : fileA).c_str()), kOrvLoaded);
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
}

class OrvCorrection : public OrvFile {};

// What OrvCorrect makes of a position with the probe vector.
struct Moved {
    double from[3];
    double to[3];
};

Moved Correct(double x, double y, double z, double qx = 0.0, double qy = 0.0, double qz = 0.0) {
    const double probe[3] = {qx, qy, qz};
    Moved m{{x, y, z}, {x, y, z}};
    OrvCorrect(probe, m.from, 1);
    OrvCorrect(probe, m.to, 0);
    return m;
}

TEST_F(OrvFile, ThreeRecordsLoadEveryFieldInFileOrder) {
    std::vector<Record> records(3);
    for (int k = 0; k < 3; ++k) {
        records[k].spare = 100.0 + k;
        records[k].negatedStart = -(10.0 + k);
        records[k].top = 20.0 + k;
        records[k].square = 30.0 + k;
        records[k].step = 40.0 + k;
        for (int j = 0; j < kOrvColumns; ++j) records[k].Ramp(j, 1000.0 * k + 100.0 * j, 1.0);
    }
    Load(records);

    const OrvStore& store = OrvCurrentStore();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const OrvAxisRecord& r = store.axis[k];
        EXPECT_EQ(r.spare, 100.0 + k);
        EXPECT_EQ(r.start, 10.0 + k) << "the file holds the start negated";
        EXPECT_EQ(r.top, 20.0 + k);
        EXPECT_EQ(r.square, 30.0 + k);
        EXPECT_EQ(r.step, 40.0 + k);
        EXPECT_EQ(r.samples[0][0], 1000.0 * k);
        EXPECT_EQ(r.samples[2][7], 1000.0 * k + 207.0);
        EXPECT_EQ(r.samples[5][50], 1000.0 * k + 550.0);
    }
}

TEST_F(OrvFile, FileMissingUnderItsNameIsFoundInTheFallbackFolder) {
    platform::SetDriveRootForTest(Wide(folder.Path()));
    const std::wstring fallback = platform::MapFixedFolder(L"c:\\sedro\\orv_only_here.dat");
    ASSERT_EQ(fallback.rfind(Wide(folder.Path()), 0), 0u) << "the drive root must be the test's";
    fs::create_directories(fs::path(fallback).parent_path());
    std::vector<Record> records = orv_test::Empty();
    records[0].spare = 42.0;
    orv_test::WriteFile(fallback, records);

    // The current folder holds no such file: only the fallback can find it.
    const fs::path work = folder.File("work");
    fs::create_directories(work);
    ASSERT_EQ(::chdir(work.c_str()), 0);
    EXPECT_EQ(OrvReadCompFile(L"orv_only_here.dat"), kOrvLoaded);
    EXPECT_EQ(OrvCurrentStore().axis[0].spare, 42.0);

    // A file of that name in the current folder comes first.
    records[0].spare = 7.0;
    orv_test::WriteFile(work / "orv_only_here.dat", records);
    EXPECT_EQ(OrvReadCompFile(L"orv_only_here.dat"), kOrvLoaded);
    EXPECT_EQ(OrvCurrentStore().axis[0].spare, 7.0);
    platform::SetDriveRootForTest(L"");
}

TEST_F(OrvFile, UnreadableFilesGiveTheirResultAndLeaveTheStore) {
    std::vector<Record> records = orv_test::Empty();
    records[0].spare = 5.0;
    Load(records);
    platform::SetDriveRootForTest(Wide(folder.File("drive")));

    const std::vector<unsigned char> whole = orv_test::Bytes(orv_test::Empty());
    const fs::path empty = folder.File("empty.dat");
    orv_test::WriteBytes(empty, {});
    const fs::path shortFile = folder.File("short.dat");
    orv_test::WriteBytes(shortFile,
                         std::vector<unsigned char>(whole.begin(), whole.begin() + 2503));

    EXPECT_EQ(OrvReadCompFile(nullptr), kOrvCannotOpen);
    EXPECT_EQ(OrvReadCompFile(L""), kOrvCannotOpen);
    EXPECT_EQ(OrvReadCompFile(Wide(folder.File("none.dat")).c_str()), kOrvCannotOpen);
    EXPECT_EQ(OrvReadCompFile(Wide(empty).c_str()), kOrvTooShort);
    EXPECT_EQ(OrvReadCompFile(Wide(shortFile).c_str()), kOrvTooShort);
    EXPECT_EQ(OrvCurrentStore().axis[0].spare, 5.0);
    platform::SetDriveRootForTest(L"");
}

TEST_F(OrvFile, EqualStartAndTopStopTheLoadKeepingTheRecordsBefore) {
    Load(orv_test::Empty());
    std::vector<Record> records = orv_test::Empty();
    records[0].spare = 1.0;
    records[1].spare = 2.0;
    records[1].negatedStart = 250.0;
    records[1].top = 250.0;
    records[2].spare = 3.0;
    const fs::path file = folder.File("bad.dat");
    orv_test::WriteFile(file, records);

    EXPECT_EQ(OrvReadCompFile(Wide(file).c_str()), kOrvBadLimits);
    EXPECT_EQ(OrvCurrentStore().axis[0].spare, 1.0);
    EXPECT_EQ(OrvCurrentStore().axis[1].spare, 0.0);
    EXPECT_EQ(OrvCurrentStore().axis[2].spare, 0.0);

    records[1].top = 251.0;
    records[0].top = records[0].negatedStart;
    orv_test::WriteFile(file, records);
    EXPECT_EQ(OrvReadCompFile(Wide(file).c_str()), kOrvBadLimits);
}

TEST_F(OrvFile, RecordsMissingFromAShortFileAreClearedNotKeptFromBefore) {
    std::vector<Record> full = orv_test::Empty();
    for (Record& r : full) r.Start(0.0).Step(10.0).Fill(0, 9.0).Square(4.0);
    Load(full);

    // One whole record and half of the next.
    std::vector<Record> one = {Record{}.Start(0.0).Step(10.0).Fill(0, 1.0), Record{}};
    std::vector<unsigned char> bytes = orv_test::Bytes(one);
    bytes.resize(kOrvRecordBytes + kOrvRecordBytes / 2);
    const fs::path file = folder.File("one.dat");
    orv_test::WriteBytes(file, bytes);
    ASSERT_EQ(OrvReadCompFile(Wide(file).c_str()), kOrvLoaded);

    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(OrvCurrentStore().axis[k].step, 0.0);
        EXPECT_EQ(OrvCurrentStore().axis[k].square, 0.0);
        EXPECT_EQ(OrvCurrentStore().axis[k].samples[0][3], 0.0);
    }
    // Only the X record's 1 um is left of the correction.
    const Moved m = Correct(100.0, 100.0, 100.0);
    EXPECT_NEAR(m.from[0], 100.001, kTolerance);
    EXPECT_NEAR(m.from[1], 100.0, kTolerance);
    EXPECT_NEAR(m.from[2], 100.0, kTolerance);
}

TEST_F(OrvCorrection, ZeroRecordsLeaveEveryPositionUnchanged) {
    std::vector<Record> records = orv_test::Empty();
    for (Record& r : records) r.Start(-1000.0).Step(40.0);
    Load(records);
    const double position[3] = {123.25, -456.5, 789.75};
    const Moved m = Correct(position[0], position[1], position[2], 10.0, -20.0, 30.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.from[i], position[i]);
        EXPECT_EQ(m.to[i], m.from[i]);
    }
}

TEST_F(OrvCorrection, XErrorOfFiveMicrometresMovesXBothWays) {
    std::vector<Record> records = orv_test::Empty();
    records[0].Start(0.0).Step(10.0).Fill(0, 5.0);
    Load(records);
    const Moved m = Correct(100.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(m.from[0], 100.005);
    EXPECT_DOUBLE_EQ(m.to[0], 99.995);
    EXPECT_EQ(m.from[1], 0.0);
    EXPECT_EQ(m.from[2], 0.0);
}

TEST_F(OrvCorrection, SamplesInterpolateLinearlyAndEndAtSampleFifty) {
    std::vector<Record> records = orv_test::Empty();
    // Sample i of the X error is i*i micrometres: not linear, so each
    // sample and each pair shows.
    for (int i = 0; i < kOrvSamples; ++i) records[0].samples[0][i] = i * i;
    records[0].Start(-200.0).Step(10.0);
    Load(records);

    struct Case {
        double x;
        double microns;
    };
    const Case cases[] = {
        {-200.0, 0.0},    // the start: sample 0
        {-175.0, 6.5},    // halfway between samples 2 (4) and 3 (9)
        {300.0, 2500.0},  // start + 50 steps: sample 50 alone
        {299.0, 2401.0 + 0.9 * 99.0},
        {300.000001, 0.0},   // just above the range: no X values
        {-200.000001, 0.0},  // just below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const Moved m = Correct(c.x, 0.0, 0.0);
        EXPECT_NEAR(m.from[0] - c.x, c.microns / 1000.0, 1e-9);
    }
}

TEST_F(OrvCorrection, SquareOfXTimesYRaisesX) {
    std::vector<Record> records = orv_test::Empty();
    records[0].Square(10.0);
    Load(records);
    const Moved m = Correct(0.0, 200.0, 0.0);
    EXPECT_NEAR(m.from[0], 0.002, kTolerance);
    EXPECT_NEAR(m.to[0], -0.002, kTolerance);
    EXPECT_EQ(m.from[1], 200.0);
}

// One error component set to 1 (um or urad) everywhere, all else zero, at
// position (100, 200, 300) with probe vector (10, 20, 30): the correction in
// nanometres (1e-6 mm) that each term gives.
struct Term {
    const char* what;
    int record;
    int column;  // -1: the record's square instead of a column
    double dx, dy, dz;
};

void PrintTo(const Term& term, std::ostream* out) {
    *out << term.what;
}

class OrvCorrectionTerm : public OrvFile, public ::testing::WithParamInterface<Term> {};

TEST_P(OrvCorrectionTerm, MovesThePositionByItsFormula) {
    const Term& t = GetParam();
    std::vector<Record> records = orv_test::Empty();
    for (Record& r : records) r.Start(0.0).Step(10.0);
    records[2].Top(500.0);  // Z = 300 lies at 200 mm below the top
    if (t.column < 0) {
        records[t.record].Square(1.0);
    } else {
        records[t.record].Fill(t.column, 1.0);
    }
    Load(records);
    const Moved m = Correct(100.0, 200.0, 300.0, 10.0, 20.0, 30.0);
    const double expected[3] = {t.dx, t.dy, t.dz};
    const double position[3] = {100.0, 200.0, 300.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m.from[i], position[i] + expected[i] / 1e6, kTolerance) << "axis " << i;
        EXPECT_NEAR(m.to[i], position[i] - expected[i] / 1e6, kTolerance) << "axis " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Components, OrvCorrectionTerm,
    ::testing::Values(Term{"XofX", 0, 0, 1000, 0, 0}, Term{"YofY", 1, 1, 0, 1000, 0},
                      Term{"ZofZ", 2, 2, 0, 0, 1000},
                      // Rotation about X of the X axis: -(1)*Z - qz; +(1)*Y + qy.
                      Term{"RxOfX", 0, 3, 0, -330, 220}, Term{"RxOfY", 1, 3, 0, -330, 20},
                      Term{"RxOfZ", 2, 3, 0, -30, 20},
                      // Rotation about Y: -(1)*Z - qz on X, +qx on Z.
                      Term{"RyOfX", 0, 4, -330, 0, 10}, Term{"RyOfY", 1, 4, -330, 0, 10},
                      Term{"RyOfZ", 2, 4, -30, 0, 10},
                      // Rotation about Z: -(1)*Y - qy and +qx; Z's own with the opposite sign.
                      Term{"RzOfX", 0, 5, -220, 10, 0}, Term{"RzOfY", 1, 5, -20, 10, 0},
                      Term{"RzOfZ", 2, 5, 20, -10, 0},
                      // Squareness: X's counts as rotation -1 about Z, Y's as +1 about X
                      // and Z's as +1 about Y of the X axis.
                      Term{"SquareOfX", 0, -1, 220, -10, 0}, Term{"SquareOfY", 1, -1, 0, -330, 20},
                      Term{"SquareOfZ", 2, -1, -330, 0, 10}),
    [](const ::testing::TestParamInfo<Term>& param) { return std::string(param.param.what); });

TEST_F(OrvCorrection, FractionalStepWhoseWholeDivisionLeavesTheTableUsesTheGridPoint) {
    std::vector<Record> records = orv_test::Empty();
    // Step 2.5, sample i = i*i um. At 120 mm the whole-number division 120 / 2
    // gives sample 60, past the table; the other columns are zero, so a read
    // past column 0 shows, and so does an extrapolation from samples 49 and 50.
    records[0].Start(0.0).Step(2.5);
    for (int i = 0; i < kOrvSamples; ++i) records[0].samples[0][i] = i * i;
    Load(records);
    struct Case {
        double x;
        double microns;
    };
    for (const Case& c :
         {Case{120.0, 48.0 * 48.0}, Case{123.75, 2401.0 + 0.5 * 99.0}, Case{125.0, 2500.0},
          // Inside the table the whole-number division stands:
          // 10 / 2 is sample 5, and the fraction 4 - 5 = -1
          // extrapolates samples 5 and 6 back to 25 - 11.
          Case{10.0, 14.0}}) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(Correct(c.x, 0.0, 0.0).from[0] - c.x, c.microns / 1000.0, 1e-9);
    }
}

TEST_F(OrvCorrection, StepBelowOneMillimetreUsesTheGridPoint) {
    std::vector<Record> records = orv_test::Empty();
    records[1].Start(0.0).Step(0.5).Ramp(1, 0.0, 2.0);
    Load(records);
    // 10.25 mm is 20.5 steps: 41 um.
    EXPECT_NEAR(Correct(0.0, 10.25, 0.0).from[1] - 10.25, 0.041, 1e-9);
    EXPECT_NEAR(Correct(0.0, 25.0, 0.0).from[1] - 25.0, 0.100, 1e-9);
}

TEST_F(OrvCorrection, ZOutsideItsSamplesTakesNoZValues) {
    std::vector<Record> records = orv_test::Empty();
    // Z is range-tested against 0 to 500 but sampled down from the top.
    records[2].Start(0.0).Step(10.0).Top(300.0).Fill(2, 7.0).Square(0.0);
    Load(records);
    EXPECT_NEAR(Correct(0.0, 0.0, 100.0).from[2], 100.007, kTolerance);  // 200 below the top
    EXPECT_NEAR(Correct(0.0, 0.0, 300.0).from[2], 300.007, kTolerance);  // the top: sample 0
    EXPECT_EQ(Correct(0.0, 0.0, 400.0).from[2], 400.0);                  // above the top
    EXPECT_EQ(Correct(0.0, 0.0, 600.0).from[2], 600.0);                  // outside the range

    records[2].Top(900.0);
    Load(records);
    EXPECT_EQ(Correct(0.0, 0.0, 100.0).from[2], 100.0);  // 800 below the top, past sample 50
    EXPECT_NEAR(Correct(0.0, 0.0, 450.0).from[2], 450.007, kTolerance);
}

}  // namespace
