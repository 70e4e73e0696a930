/*
 * Checks the EPT correction as the host uses it: EptVolcomp set up with SetParameters, filled by
 * LoadCompensation and then called point by point. CompensateFromCMM takes the volume offset off
 * and corrects forward; CompensateToCMM corrects in reverse and adds the offset. The second
 * drive's reading s has no parameter of its own: it comes in through out.x, and CompensateToCMM
 * returns it in in.x, so calls with one point for both get special attention. Further tests cover
 * methods that keep their own tables while others load, the messages after a failed load, and the
 * factory.
 */
#include "kovra/volcomp/ept/ept_volcomp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "kovra/host/string_ids.h"
#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/journal.h"
#include "platform/format.h"
#include "tests/volcomp/ept_files.h"

using ept_test::CompensFile;
using ept_test::Count;
using ept_test::EptFolderTest;
using ept_test::Lines;
using ept_test::LogCapture;
using ept_test::SyncFile;
using ept_test::Write;

namespace {

constexpr double kTolerance = 1e-12;  // mm

// ARM number 1, every table from 0 to 5000 mm in 20 mm steps, no errors.
CompensFile Type1() {
    CompensFile file(251);
    file.axis[0].parameters[2] = 1.0;
    return file;
}

// Fixture whose tests run in a folder of their own, where Load writes the table file and reads it
// back. A test with sync values calls WriteSync before Load, since they belong to the table set
// that the load builds.
class EptMethod : public EptFolderTest {
protected:
    std::unique_ptr<EptVolcomp> Load(const CompensFile& file, CPoint3 volOffset = CPoint3(),
                                     const char* name = "compens.dat") {
        Write(name, file.Values());
        auto method = std::make_unique<EptVolcomp>();
        // The offset has to be set before the first correction. Without a machine and part program
        // the method still loads and corrects, so these tests need no host.
        method->SetParameters(nullptr, nullptr, 0, 0, 0, 0, volOffset);
        const std::string narrow(name);
        // Widening character by character is enough for the plain ASCII names used here.
        const std::wstring wide(narrow.begin(), narrow.end());
        // The fatal ASSERT macros only work in functions that return void, so a failed load is
        // reported here and the test goes on.
        EXPECT_EQ(method->LoadCompensation(wide.c_str(), 0), 1);
        EXPECT_EQ(method->IsValid(), 1);
        return method;
    }

    // Sync values that put the second drive 0.012 mm behind the first; the
    // drives are 1000 mm apart and the yaw acts 500 mm away.
    static void WriteSync() {
        SyncFile sync;
        for (int i = 0; i < 250; ++i) sync.values[static_cast<std::size_t>(i)] = 0.01;
        sync.values[250] = 0.002;
        sync.s2x = 1000.0;
        sync.x2c = 500.0;
        Write("SyncValue.dat", sync.Values());
    }
};

void ExpectPoint(const CPoint3& p, double x, double y, double z) {
    EXPECT_NEAR(p.x, x, kTolerance);
    EXPECT_NEAR(p.y, y, kTolerance);
    EXPECT_NEAR(p.z, z, kTolerance);
}

TEST_F(EptMethod, OffsetIsRemovedAndNotAddedBackWhenCorrectingInPlace) {
    // Without errors only the offset acts: 150 - 10 = 140. Adding it back at the end would give
    // 150 again.
    auto method = Load(Type1(), CPoint3(10.0, 0.0, 0.0));
    CPoint3 point(150.0, 20.0, 30.0);
    method->CompensateFromCMM(CPoint3(), &point, &point);
    ExpectPoint(point, 140.0, 20.0, 30.0);
}

TEST_F(EptMethod, CorrectionFromTheMachineReadsSFromOutAndLogsIt) {
    WriteSync();
    auto method = Load(Type1());
    // Opened after Load so that the lines written while loading stay out and the entering line
    // comes first.
    LogCapture log(Folder());
    CPoint3 in(100.0, 0.0, 0.0);
    // Only out.x is input here, as s; it is 3 mm ahead of in.x to make the yaw term large enough
    // to see.
    CPoint3 out(103.0, 0.0, 0.0);
    method->CompensateFromCMM(CPoint3(), &in, &out);
    const std::string text = log.Text();

    // SyncOffset 0.012; yaw = (0.012 + 103 - 100) / 1000; x moves by yaw * 500.
    ExpectPoint(out, 100.0 + 3.012 / 2.0, 0.0, 0.0);
    ExpectPoint(in, 100.0, 0.0, 0.0);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(),
              "EptVolcomp Entering CompensateFromCMM with in=(100.000000 0.000000 0.000000 "
              "103.000000)");
    EXPECT_EQ(lines.back(),
              "EptVolcomp: exiting CompensateFromCMM with in=(100.000000 0.000000 0.000000), "
              "out=(101.506000 0.000000 0.000000)");
    EXPECT_EQ(Count(text, " s:     103.00000 "), 1u);
}

TEST_F(EptMethod, CorrectionToTheMachineAddsTheOffsetAndWritesSBackIntoIn) {
    CompensFile file = Type1();
    for (int i = 0; i < 251; ++i) file.At(1, 1, i) = 0.002;  // Y's own error along y
    auto method = Load(file, CPoint3(1.0, 5.0, 0.0));
    LogCapture log(Folder());
    CPoint3 in(40.0, 60.0, 80.0);
    // out.x carries s = 77. The -1 and -2 appear in the log but must not influence the result.
    CPoint3 out(77.0, -1.0, -2.0);
    method->CompensateToCMM(CPoint3(), &in, &out);
    const std::string text = log.Text();

    // The table error is subtracted in the tables' frame and the offset added afterwards: 60 -
    // 0.002 + 5 = 64.998.
    ExpectPoint(out, 41.0, 60.0 + 5.0 - 0.002, 80.0);
    // No sync values: s comes back as given, in machine coordinates.
    EXPECT_NEAR(in.x, 78.0, kTolerance);
    EXPECT_EQ(in.y, 60.0);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(),
              "EptVolcomp Entering CompensateToCMM with in=(40.000000 60.000000 80.000000), "
              "out=(77.000000 -1.000000 -2.000000)");
    EXPECT_EQ(lines.back(),
              "EptVolcomp Exiting CompensateToCMM with out=(41.000000 64.998000 80.000000 "
              "78.000000)");
}

TEST_F(EptMethod, CorrectionToTheMachineDerivesSFromTheSyncValues) {
    WriteSync();
    CompensFile file = Type1();
    for (int i = 0; i < 251; ++i) file.At(0, 0, i) = 0.004;
    auto method = Load(file, CPoint3(2.0, 0.0, 0.0));
    CPoint3 in(200.0, 0.0, 0.0);
    // With sync values the s passed in has no effect; 555 would show at once if it were used.
    CPoint3 out(555.0, 0.0, 0.0);
    method->CompensateToCMM(CPoint3(), &in, &out);
    ExpectPoint(out, 200.0 - 0.004 + 2.0, 0.0, 0.0);
    // s follows the corrected x by the sync offset and gets the volume offset as well: 199.996 -
    // 0.012 + 2 = 201.984.
    EXPECT_NEAR(in.x, 200.0 - 0.004 - 0.012 + 2.0, kTolerance);
}

TEST_F(EptMethod, CorrectionToTheMachineInPlaceKeepsTheCompensatedX) {
    WriteSync();
    CompensFile file = Type1();
    for (int i = 0; i < 251; ++i) file.At(0, 0, i) = 0.004;
    auto method = Load(file, CPoint3(2.0, 0.0, 0.0));
    CPoint3 point(200.0, 0.0, 0.0);
    // in.x is due to receive s and out.x the corrected x, but here both are the same variable. The
    // corrected x, 201.996, has to win over s, 201.984, or the machine coordinate would be lost.
    method->CompensateToCMM(CPoint3(), &point, &point);
    ExpectPoint(point, 200.0 - 0.004 + 2.0, 0.0, 0.0);
}

TEST_F(EptMethod, ForwardThenReverseComesBackCloseToTheReading) {
    CompensFile file = Type1();
    for (int a = 0; a < 3; ++a) {
        for (int c = 0; c < 6; ++c) {
            for (int i = 0; i < 251; ++i)
                file.At(a, c, i) = (c < 3 ? 0.002 : 2.0) * std::sin(0.07 * i + 2 * a + c);
        }
    }
    const CPoint3 offset(3.0, -4.0, 5.0);
    auto method = Load(file, offset);
    const CPoint3 probe(0.0, 10.0, -150.0);
    const CPoint3 reading(700.0, 350.0, 420.0);
    CPoint3 corrected = reading;
    method->CompensateFromCMM(probe, &corrected, &corrected);
    // The forward direction leaves the point in the tables' frame.
    CPoint3 in = corrected;
    // in and back are separate copies because CompensateToCMM overwrites in.x with s; back starts
    // with the same x, so s equals x on entry.
    CPoint3 back = corrected;
    method->CompensateToCMM(probe, &in, &back);
    // Compared with the reading less the offset, so that the difference is the effect of the
    // tables alone. It shows that there was something to undo.
    EXPECT_GT((corrected - (reading - offset)).Magnitude(), 1e-4);
    EXPECT_NEAR(back.x, reading.x, 1e-6);
    EXPECT_NEAR(back.y, reading.y, 1e-6);
    EXPECT_NEAR(back.z, reading.z, 1e-6);
}

TEST_F(EptMethod, MethodKeepsTheTablesItLoadedWhenALaterLoadReplacesThem) {
    CompensFile first = Type1();
    for (int i = 0; i < 251; ++i) first.At(0, 0, i) = 0.001;
    CompensFile second = Type1();
    for (int i = 0; i < 251; ++i) second.At(0, 0, i) = 0.003;
    auto earlier = Load(first, CPoint3(), "first.dat");
    // Each load publishes its tables as the current set. The earlier method must go on using the
    // set it loaded itself.
    auto later = Load(second, CPoint3(), "second.dat");

    CPoint3 a(100.0, 0.0, 0.0);
    earlier->CompensateFromCMM(CPoint3(), &a, &a);
    CPoint3 b(100.0, 0.0, 0.0);
    later->CompensateFromCMM(CPoint3(), &b, &b);
    EXPECT_NEAR(a.x, 100.001, kTolerance);
    EXPECT_NEAR(b.x, 100.003, kTolerance);
    // The second file holds 0.003 at each point, so any index would do to tell which set is
    // current.
    EXPECT_EQ(CurrentCompensTables()->newTables[0][0][7], 0.003);
}

// A repeated start loads new tables while the reader thread still corrects
// with the earlier method: every reading it makes is corrected with the
// earlier method's tables, whole.
TEST_F(EptMethod, ReaderOfTheEarlierMethodSeesOnlyItsOwnTablesWhileOthersLoad) {
    CompensFile first = Type1();
    CompensFile second = Type1();
    for (int a = 0; a < 3; ++a) {
        for (int i = 0; i < 251; ++i) {
            // Each axis gets an error along itself, so a correction that mixed two sets would show
            // as 0.001 on one axis and 0.005 on another.
            first.At(a, a, i) = 0.001;
            second.At(a, a, i) = 0.005;
        }
    }
    Write("second.dat", second.Values());
    auto inUse = Load(first, CPoint3(), "first.dat");

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> readings{0};
    std::thread reader([&] {
        while (!stop.load(std::memory_order_acquire)) {
            CPoint3 point(100.0, 200.0, 300.0);
            inUse->CompensateFromCMM(CPoint3(), &point, &point);
            // The two sets differ by 0.004 mm, far more than the 1e-9 allowed, so a value from the
            // wrong set cannot pass.
            const bool whole = std::fabs(point.x - 100.001) < 1e-9 &&
                               std::fabs(point.y - 200.001) < 1e-9 &&
                               std::fabs(point.z - 300.001) < 1e-9;
            if (!whole) wrong.fetch_add(1);
            readings.fetch_add(1);
        }
    });
    // The loads must overlap the reader's work, so they start once it reads.
    while (readings.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 100; ++i) {
        // Each round also destroys its method at the end, so table sets are both replaced and
        // released while the reader is working.
        EptVolcomp next;
        next.SetParameters(nullptr, nullptr, 0, 0, 0, 0, CPoint3());
        // Not an ASSERT: returning from here would destroy a running std::thread, which ends the
        // whole program.
        EXPECT_EQ(next.LoadCompensation(i % 2 == 0 ? L"second.dat" : L"first.dat", 0), 1);
    }
    stop.store(true, std::memory_order_release);
    // The reader uses inUse and the counters by reference, so it must have finished before the
    // results are judged and these variables go away.
    reader.join();
    EXPECT_GT(readings.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

// ----------------------------------------------------------------------------
// Loading failures and the factory.

struct LoadFailure {
    const char* name;
    // Size the file is cut to. A complete file has 3 axes * (8 + 6 * 251) doubles * 8 bytes =
    // 36336 bytes.
    std::size_t bytes;  // 0: no file at all
    int rc;
    int firstString;
};

void PrintTo(const LoadFailure& c, std::ostream* out) {
    *out << c.name;
}

// EptFolderTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class EptLoadFailure : public EptFolderTest, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(EptLoadFailure, LogsTheResultAndShowsOneMessageBoxBuiltFromTheHostsStrings) {
    const LoadFailure& c = GetParam();
    if (c.bytes > 0) {
        CompensFile file = Type1();
        // Both limits are 0, which leaves the axis no range. The 2000-byte file has them too but
        // ends inside the first table, and the missing bytes decide its code, -2.
        file.axis[0].negativeLimit = file.axis[0].start;  // -3 when the whole file is there
        std::string bytes = ept_test::LittleEndian(file.Values());
        bytes.resize(c.bytes);
        ept_test::WriteBytes("compens.dat", bytes);
    }
    qmxhost::CreateHost();
    // Drops what creating the host may have recorded, so that the count of message boxes belongs
    // to the load alone.
    qmxhost::ClearHostJournal();
    EptVolcomp method;
    method.SetParameters(qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0, 0, 0, 0, CPoint3());
    LogCapture log(Folder());
    EXPECT_EQ(method.LoadCompensation(L"compens.dat", 0), c.rc);
    const std::string text = log.Text();
    EXPECT_EQ(method.IsValid(), 0);

    const std::wstring message =
        LoadHostString(c.firstString) + L"\n" + LoadHostString(IDS_KOVRA_EPT_ADVICE);
    // If the string were missing from the host, both sides of the comparison could be equally
    // empty and still match.
    ASSERT_FALSE(LoadHostString(c.firstString).empty());
    // The reader's own listing (if any) comes between the two lines.
    EXPECT_EQ(text.rfind("CMM=KOVRA EPT_Volcomp FileName=:compens.dat:\n", 0), 0u) << text;
    const std::string result =
        "\nCMM=KOVRA EPT ReadCompensationFile results=" + std::to_string(c.rc) + "\nCMM=KOVRA ";
    EXPECT_EQ(Count(text, result), 1u) << text;
    const std::string messageLine = "CMM=KOVRA " + WideToUtf8(message);
    // The sizes are unsigned, so a shorter text would make the subtraction below wrap around.
    ASSERT_GE(text.size(), messageLine.size());
    // The message is the last thing in the log, with no line end after it.
    EXPECT_EQ(text.substr(text.size() - messageLine.size()), messageLine);

    const auto boxes = qmxhost::HostJournalOf(qmxhost::EventKind::kMessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, message);
    qmxhost::DestroyHost();
}

INSTANTIATE_TEST_SUITE_P(
    EveryCode, EptLoadFailure,
    ::testing::Values(LoadFailure{"MissingFile", 0, -1, IDS_KOVRA_EPT_FILE_MISSING},
                      LoadFailure{"TooShort", 2000, -2, IDS_KOVRA_EPT_FILE_BAD},
                      LoadFailure{"EqualLimits", 36336, -3, IDS_KOVRA_EPT_FILE_BAD}),
    [](const ::testing::TestParamInfo<LoadFailure>& param) {
        return std::string(param.param.name);
    });

TEST_F(EptMethod, FactoryLoadsCompensDatWhateverTheFileNameSettingSays) {
    Write("other.dat", Type1().Values());
    qmxhost::CreateHost();
    qmxhost::ClearHostJournal();
    // other.dat is a valid table file, so the null result can only come from the factory looking
    // for compens.dat, which does not exist yet.
    Volcomp* missing = InitializeVolcomp(13, qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0,
                                         0, 0, 0, CPoint3(), L"other.dat", 0);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(qmxhost::HostJournalOf(qmxhost::EventKind::kMessageBox).size(), 1u);

    Write("compens.dat", Type1().Values());
    // The first attempt left a message box in the journal; it must go before the check that the
    // second attempt shows none.
    qmxhost::ClearHostJournal();
    Volcomp* method = InitializeVolcomp(13, qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0,
                                        0, 0, 0, CPoint3(5.0, 0.0, 0.0), L"other.dat", 0);
    ASSERT_NE(method, nullptr);
    EXPECT_NE(dynamic_cast<EptVolcomp*>(method), nullptr);
    EXPECT_TRUE(qmxhost::HostJournalOf(qmxhost::EventKind::kMessageBox).empty());
    CPoint3 point(100.0, 0.0, 0.0);
    method->CompensateFromCMM(CPoint3(), &point, &point);
    // The offset given to the factory reaches the method: 100 - 5 = 95.
    EXPECT_NEAR(point.x, 95.0, kTolerance);
    CloseVolcomp(method);
    qmxhost::DestroyHost();
}

}  // namespace
