// Compensation through the running driver: the start makes the method that
// VolCompMethod names, and the reader corrects every reading with it, the
// probe tip's offset included.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kovra/host/cms.h"
#include "kovra/host/regeditor.h"
#include "kovra/host/string_ids.h"
#include "support/driver_harness.h"

namespace {

using kovra_test::DriverTest;
using qmxhost::EventKind;

constexpr double kMillimetreFactor = 25.4 * 0.03937007874015748;
constexpr int kEntries = 50;  // a map without the extended header

// comp.dat in its text form, model type 8: every table zero but the ones a
// test fills with one value along the whole axis.
void WriteMap(const std::filesystem::path& file, double e0, double e5) {
    std::ofstream out(file);
    out << "8\n-1000 -1000 -1000\n50 50 50\n0 0 0\n";
    for (int table = 0; table < 23; ++table) {
        const double value = table == 0 ? e0 : table == 5 ? e5 : 0.0;
        for (int i = 0; i < kEntries; ++i) out << value << (i + 1 < kEntries ? ' ' : '\n');
    }
    out << "7\n";
}

class Compensation : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The fixed file names are looked up in the current folder.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(harness().Root());
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        DriverTest::TearDown();
    }

    CPoint3 ReadoutOf(const CPoint3& armPoint) {
        qmxhost::ClearHostJournal();
        // The first sample finishes the pass that was waiting; the second is
        // read with the current tip.
        EXPECT_TRUE(harness().PushAndWait(kArmPositionAvailable, armPoint, armPoint));
        EXPECT_TRUE(harness().PushAndWait(kArmPositionAvailable, armPoint, armPoint));
        EXPECT_TRUE(harness().FireDriverTimer());
        const auto readouts = harness().Events(EventKind::kReadout);
        EXPECT_EQ(readouts.size(), 1u);
        return readouts.empty() ? CPoint3() : readouts.back().point;
    }

    std::filesystem::path previous_;
};

TEST_F(Compensation, GridMapCorrectsEveryReading) {
    WriteMap("comp.dat", 0.002, 0.0);
    WriteRegString(L"KOVRA", L"VolCompMethod", L"14", false);
    WriteRegString(L"KOVRA", L"CompensFileName", L"elsewhere.dat", false);
    ASSERT_EQ(driver().initialize(), 0);
    const CPoint3 p = ReadoutOf(CPoint3(100, 20, -30));
    EXPECT_NEAR(p.x, (100 - 0.002) * kMillimetreFactor, 1e-9);
    EXPECT_NEAR(p.y, 20 * kMillimetreFactor, 1e-9);
    EXPECT_NEAR(p.z, -30 * kMillimetreFactor, 1e-9);
}

TEST_F(Compensation, CorrectionIsMadeAlongTheArmsAxesBeforeTheyAreMapped) {
    WriteMap("comp.dat", 0.002, 0.0);  // an error of the arm's X along X
    WriteRegString(L"KOVRA", L"VolCompMethod", L"14", false);
    WriteRegString(L"KOVRA", L"AxisX", L"2", false);  // machine X from the arm's Y
    WriteRegString(L"KOVRA", L"AxisY", L"0", false);  // machine Y from the arm's X
    ASSERT_EQ(driver().initialize(), 0);
    const CPoint3 p = ReadoutOf(CPoint3(100, 20, -30));
    EXPECT_NEAR(p.x, 20 * kMillimetreFactor, 1e-9);
    EXPECT_NEAR(p.y, (100 - 0.002) * kMillimetreFactor, 1e-9);
    EXPECT_NEAR(p.z, -30 * kMillimetreFactor, 1e-9);
}

TEST_F(Compensation, TipOffsetReachesTheMethodReversedAndInMillimetres) {
    // Only e5 (a rotation about Z): the X error grows with the probe's Y.
    WriteMap("comp.dat", 0.0, 0.0001);
    WriteRegString(L"KOVRA", L"VolCompMethod", L"14", false);
    ASSERT_EQ(driver().initialize(), 0);
    double a[3] = {0, 0, 0};
    struct Case {
        qmxhost::Units units;
        double tipY;  // host units
    };
    // 100 mm along Y, given in millimetres and in inches.
    for (const Case c :
         {Case{qmxhost::Units::kMillimetres, 100.0}, Case{qmxhost::Units::kInches, 100.0 / 25.4}}) {
        qmxhost::SetUnits(c.units);
        // A hit command with the tip: readouts go on meanwhile.
        driver().manual_hit(harness().CallBack(), a, a,
                            qmxhost::DefineTip(L"long", CPoint3(0, c.tipY, 0)));
        const double hostFactor =
            c.units == qmxhost::Units::kMillimetres ? kMillimetreFactor : 0.03937007874015748;
        const CPoint3 p = ReadoutOf(CPoint3(10, 0, 0));
        // The method sees the probe vector (0, -100, 0): ErrX = py * e5.
        EXPECT_NEAR(p.x, (10 + 100 * 0.0001) * hostFactor, 1e-9);
        driver().stop_probe();
    }
}

TEST_F(Compensation, MissingGridMapFailsTheStartWithTheMethodsMessages) {
    WriteRegString(L"KOVRA", L"VolCompMethod", L"14", false);
    EXPECT_EQ(driver().initialize(), 1);
    const auto messages = harness().Events(EventKind::kMessage);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().code, IDS_KOVRA_NO_COMPMAP);
    const auto boxes = harness().Events(EventKind::kMessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].code, IDS_KOVRA_VOLCOMP_FAILED);
    EXPECT_NE(harness().LogText().find("\tInitializeVolcomp, nMethod=14 ptrVolcomp=0\r\n"),
              std::string::npos);
    EXPECT_TRUE(harness().Events(EventKind::kInitComplete).empty());
}

TEST_F(Compensation, EveryMethodWithoutItsDataFailsTheStartAndShowsWhy) {
    for (const wchar_t* method : {L"11", L"12", L"13"}) {
        qmxhost::ClearHostJournal();
        WriteRegString(L"KOVRA", L"VolCompMethod", method, false);
        WriteRegString(L"KOVRA", L"CompensFileName", L"missing.dat", false);
        EXPECT_EQ(driver().initialize(), 1);
        EXPECT_FALSE(harness().Events(EventKind::kMessageBox).empty());
        harness().CloseDriver();
    }
}

}  // namespace
