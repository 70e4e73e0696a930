// The driver test harness itself: what a driver test relies on.

#include "tests/support/driver_harness.h"

#include <gtest/gtest.h>

#include "kovra/terminal/terminal.h"
#include "outside/cms/cms_control.h"
#include "outside/regeditor/regeditor_control.h"

namespace kovra_test {
namespace {

using qmxhost::EventKind;

// Runs the whole driver through its harness and checks what a driver test can observe: journal
// lines and typed events, files, the log, the registry text and the driver's timer. Most tests
// call initialize() first, then clear the journal so that only later events remain. A pushed
// sample only shows in the journal once the test fires the driver timer by hand. The last test
// builds its harnesses itself, without the fixture.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(DriverTest, HarnessStartsTheDriverInsideItsOwnFolder) {
    ASSERT_EQ(driver().initialize(), 0);
    const auto lines = harness().JournalLines();
    EXPECT_TRUE(Contains(lines, "message 44031 \"Connecting to the KOVRA arm...\""))
        << lines.size();
    EXPECT_TRUE(Contains(lines, "init-complete"));
    // Must be an ASSERT: the next line indexes the first event, which would be out of range on an
    // empty list.
    ASSERT_EQ(harness().Events(EventKind::kProbeFiles).size(), 1u);
    EXPECT_TRUE(harness().Events(EventKind::kProbeFiles)[0].ok);
    EXPECT_TRUE(std::filesystem::exists(harness().DataFolder() / "probe1.prb"));
    EXPECT_TRUE(harness().DriverTimer().has_value());

    // Log and registry stay in the temporary folder.
    EXPECT_EQ(harness().LogPath(), harness().ExeFolder() / "debug.txt");
    EXPECT_NE(harness().LogText().find("Interface version info: kovra.dll"), std::string::npos);
    EXPECT_EQ(std::filesystem::path(RegMachineFilePath()).parent_path().parent_path(),
              harness().Root());
    EXPECT_NE(harness().MachineRegistryText().find("[KOVRA]"), std::string::npos);
}

TEST_F(DriverTest, PushedSampleReachesTheHostAtTheNextTick) {
    ASSERT_EQ(driver().initialize(), 0);
    // initialize() leaves its own lines, such as the connecting message and init-complete, which
    // would break the exact comparison below.
    qmxhost::ClearHostJournal();
    ASSERT_TRUE(harness().PushAndWait(0x01, CPoint3(10, 20, 30), CPoint3(10, 20, 40)));
    EXPECT_TRUE(harness().JournalLines().empty());  // nothing before the tick
    ASSERT_TRUE(harness().FireDriverTimer());
    EXPECT_EQ(harness().JournalLines(),
              std::vector<std::string>{"readout 10.000000 20.000000 30.000000"});
}

TEST_F(DriverTest, CaptureAnswersTheCallBackOfAManualHit) {
    ASSERT_EQ(driver().initialize(), 0);
    qmxhost::ClearHostJournal();
    driver().manual_hit(harness().CallBack(), nullptr, nullptr, harness().Tip());
    // The two points differ by (0, 0, 2), and the result carries that direction at unit length,
    // (0, 0, 1), next to the first point.
    ASSERT_TRUE(harness().PushAndWait(0x03, CPoint3(1, 2, 3), CPoint3(1, 2, 5)));
    ASSERT_TRUE(harness().FireDriverTimer());
    EXPECT_EQ(harness().JournalLines(),
              std::vector<std::string>{"result cb1 point 1.000000 2.000000 3.000000 vector "
                                       "0.000000 0.000000 1.000000 value -9876.54"});
}

TEST_F(DriverTest, StopEndsTheReaderThatWaitsOnAnEmptyQueue) {
    ASSERT_EQ(driver().initialize(), 0);
    // Waits until the reader is really blocked on the queue, so that Stop() has to wake it instead
    // of meeting it before the wait.
    ASSERT_EQ(cms_wait_blocked_readers(1, 5000), 1);
    harness().Stop();
    // The reader closes the arm on its way out: it ended within the close.
    EXPECT_EQ(cms_close_calls(), 1);
    EXPECT_EQ(cms_is_open(), 0);
}

class DisconnectedDriverTest : public DriverTest {
protected:
    HarnessOptions Options() const override {
        HarnessOptions options;
        options.armConnected = false;
        return options;
    }
};

TEST_F(DisconnectedDriverTest, ArmThatIsNotConnectedGivesTheErrorAndNoTimer) {
    // A missing arm does not show in the return value, which is 0 as on success; the error event
    // and the absent timer tell the two apart.
    EXPECT_EQ(driver().initialize(), 0);
    EXPECT_EQ(harness().Events(EventKind::kError).size(), 1u);
    EXPECT_EQ(harness().Events(EventKind::kError)[0].code, 52277);
    EXPECT_FALSE(harness().DriverTimer().has_value());
    EXPECT_FALSE(harness().FireDriverTimer());
}

TEST(DriverHarness, TwoHarnessesInOneProcessEachGetAFreshFolder) {
    std::filesystem::path first;
    {
        DriverHarness harness;
        std::string error;
        ASSERT_TRUE(harness.Start(&error)) << error;
        ASSERT_EQ(harness.Driver().initialize(), 0);
        // Copied out because the path is needed after the harness has gone; the inner scope runs
        // the destructor before the folder is looked for.
        first = harness.Root();
        harness.Stop();
    }
    EXPECT_FALSE(std::filesystem::exists(first));
    DriverHarness harness;
    std::string error;
    ASSERT_TRUE(harness.Start(&error)) << error;
    EXPECT_NE(harness.Root(), first);
    ASSERT_EQ(harness.Driver().initialize(), 0);
    EXPECT_EQ(harness.LogPath().parent_path(), harness.ExeFolder());
    EXPECT_TRUE(std::filesystem::exists(harness.LogPath()));
}

}  // namespace
}  // namespace kovra_test
