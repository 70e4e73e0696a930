// Loading, starting and stopping the driver as the host does.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kovra/host/cms.h"
#include "kovra/host/regeditor.h"
#include "kovra/host/string_ids.h"
#include "kovra/terminal/terminal.h"
#include "outside/cms/cms_control.h"
#include "outside/regeditor/regeditor_control.h"
#include "platform/timer.h"
#include "support/driver_harness.h"
#include "tests/support/comma_locale.h"

namespace {

using kovra_test::DriverTest;
using qmxhost::EventKind;

// Takes the driver through start, restart and close as a host would, and checks what is left in
// the registry, the log, the journal, the timers and the arm. Tests write their settings before
// initialize, because the start reads them. The reader thread closes the arm as it ends, so the
// count of arm closes tells whether a reader is gone. The later tests rest on that order: an
// earlier reader has to end and close the arm before a new start may open it.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Unlike the fixture for the commands, this one does not start the driver, which leaves each test
// free to prepare the registry first.
class Lifecycle : public DriverTest {};

// The timers without a window: the driver's.
std::vector<platform::TimerInfo> DriverTimers() {
    std::vector<platform::TimerInfo> timers;
    for (const platform::TimerInfo& timer : platform::ActiveTimers()) {
        // Timers tied to a window, such as the host's own machine timer, are left out of the
        // counts.
        if (timer.window == nullptr) timers.push_back(timer);
    }
    return timers;
}

TEST_F(Lifecycle, VersionIsFixedBeforeAndAfterStart) {
    // The text is copied, so the comparison after the start is between contents and not between
    // two pointers to the same buffer.
    const std::wstring before = driver().get_version();
    EXPECT_EQ(before, L"kovra.dll Aug  9 2004 release version 1.14");
    ASSERT_EQ(driver().initialize(), 0);
    EXPECT_EQ(std::wstring(driver().get_version()), before);
}

TEST_F(Lifecycle, FirstStartWritesWholeTableAndReportsCompletion) {
    ASSERT_EQ(driver().initialize(), 0);

    const std::string machine = harness().MachineRegistryText();
    const std::string user = harness().UserRegistryText();
    EXPECT_TRUE(Contains(machine, "OptionsVersion=1.140000")) << machine;
    // An entry that ends in the equals sign checks just that the key is stored, whatever its
    // value.
    for (const char* key :
         {"AxisX=0", "AxisY=2", "AxisZ=4", "TrackingSpeed=3", "VolCompMethod=0",
          "CompensFileName=compens.dat", "ARM2CompMode=FALSE", "WCompensMode=1",
          "UsingOldWcompens32=FALSE", "VolOffsetX=0.0000000000", "VolOffsetY=", "VolOffsetZ="}) {
        EXPECT_TRUE(Contains(machine, key)) << key;
    }
    EXPECT_TRUE(Contains(user, "[USER_KOVRA]")) << user;
    // Debug settings belong to the user's part of the registry and must not show up in the
    // machine's part. The equals sign keeps "DebugLog=" from matching DebugLogReset.
    for (const char* key :
         {"DebugLog=", "DebugFile=debug.txt", "DebugPosReport=0", "DebugWindow=FALSE",
          "DebugTitle=Interface", "DebugCPU=3", "DebugCMM=3", "DebugLogReset=FALSE"}) {
        EXPECT_TRUE(Contains(user, key)) << key;
        EXPECT_FALSE(Contains(machine, key)) << key;
    }

    EXPECT_EQ(harness().Events(EventKind::kInitComplete).size(), 1u);
    const auto messages = harness().Events(EventKind::kMessage);
    ASSERT_FALSE(messages.empty());
    // Just the first message is fixed; others may follow during the start.
    EXPECT_EQ(messages.front().code, IDS_KOVRA_INITIALIZING);
    EXPECT_EQ(harness().Events(EventKind::kProbeFiles).size(), 1u);
}

TEST_F(Lifecycle, StartOpensTheLogAndListsVersionsAndSettings) {
    WriteRegString(L"USER_KOVRA", L"DebugLog", L"FALSE", false);
    // 300 is 256 + 44, so 44 is what remains as the axis value in the log below.
    WriteRegString(L"KOVRA", L"AxisX", L"300", false);
    WriteRegString(L"USER_KOVRA", L"DebugWindow", L"true", false);
    WriteRegString(L"KOVRA", L"VolOffsetY", L"2.5", false);
    ASSERT_EQ(driver().initialize(), 0);

    const std::string log = harness().LogText();
    EXPECT_TRUE(Contains(log, "CMM=KOVRA QMXAPP    version info: ")) << log;
    EXPECT_TRUE(Contains(log,
                         "CMM=KOVRA Interface version info: kovra.dll Aug  9 2004 release "
                         "version 1.14\r\n"));
    EXPECT_TRUE(Contains(log, "  DebugLog = TRUE\r\n"));  // the start forces the log on
    EXPECT_TRUE(Contains(log, "  AxisX = 44\r\n"));       // the low 8 bits of 300
    // The stored "true" is in lower case and does not count as TRUE.
    EXPECT_TRUE(Contains(log, "  DebugWindow = FALSE\r\n"));
    EXPECT_TRUE(Contains(log, "  VolOffset? = {0.000000, 2.500000, 0.000000}\r\n"));
    // The second triple holds the axis settings, 44 and the defaults 2 and 4. The first holds
    // their halves, 22, 1 and 2.
    EXPECT_TRUE(Contains(log, "InitializeScaleAxis\r\n   axis 22, 1, 2 and 44, 2, 4\r\n"));
    EXPECT_TRUE(Contains(log, "probe0 Renishaw="));
    // The pointer differs from run to run, so the text is compared only up to it.
    EXPECT_TRUE(Contains(log, "\tInitializeVolcomp, nMethod=0 ptrVolcomp="));
}

TEST_F(Lifecycle, CurrentStoreIsNotWrittenBackButAnOlderOneIs) {
    WriteRegString(L"KOVRA", L"OptionsVersion", L"1.140000", false);
    ASSERT_EQ(driver().initialize(), 0);
    // With a matching version the start saves nothing. AxisY was never stored by this test, so its
    // absence shows that the table was not written.
    EXPECT_FALSE(Contains(harness().MachineRegistryText(), "AxisY="));
    harness().CloseDriver();

    // An older version makes the start save the whole table, defaults included, and raise the
    // stored version.
    WriteRegString(L"KOVRA", L"OptionsVersion", L"1.13", false);
    ASSERT_EQ(driver().initialize(), 0);
    const std::string machine = harness().MachineRegistryText();
    EXPECT_TRUE(Contains(machine, "OptionsVersion=1.140000"));
    EXPECT_TRUE(Contains(machine, "AxisY=2"));
}

// A German user's host runs in a locale that writes a decimal comma; the
// stored decimals must read as written, and a current store stays untouched.
TEST_F(Lifecycle, StartUnderACommaLocaleKeepsTheStoredDecimals) {
    // The version is a decimal as well. A reader that expects a comma would stop at the point and
    // take 1.140000 for 1, which looks older, and the start would then save the whole table.
    WriteRegString(L"KOVRA", L"OptionsVersion", L"1.140000", false);
    WriteRegString(L"KOVRA", L"VolOffsetX", L"0.5", false);
    const kovra_test::CommaLocale comma;
    // A system without such a locale skips the test, since a start under the usual locale would
    // prove nothing about commas.
    if (!comma.Active()) GTEST_SKIP() << comma.Missing();
    ASSERT_EQ(driver().initialize(), 0);

    const std::string machine = harness().MachineRegistryText();
    // The line break is part of the check: a saved table writes ten decimals, so a rewritten value
    // would read 0.5000000000.
    EXPECT_TRUE(Contains(machine, "VolOffsetX=0.5\n")) << machine;
    EXPECT_TRUE(Contains(machine, "OptionsVersion=1.140000")) << machine;
    EXPECT_FALSE(Contains(machine, "AxisY=")) << "the whole table was saved again";
    const std::string log = harness().LogText();
    // The log is checked too, because writing a number can pick up the comma just as reading can.
    EXPECT_TRUE(Contains(log, "  OptionsVersion = 1.140000\r\n")) << log;
    EXPECT_TRUE(Contains(log, "  VolOffset? = {0.500000, 0.000000, 0.000000}\r\n")) << log;
}

TEST_F(Lifecycle, NonAdministratorStartWritesOnlyPerUserSettings) {
    ::setenv("KOVRA_REGISTRY_READONLY", "1", 1);
    RegReloadForTest();
    // Confirms the premise, since otherwise the test would watch an administrator's start.
    ASSERT_EQ(IsAdmin(), 0);
    ASSERT_EQ(driver().initialize(), 0);
    EXPECT_TRUE(Contains(harness().UserRegistryText(), "DebugTitle=Interface"));
    // The store is empty at this point, which for an administrator would lead to the whole table
    // being written.
    EXPECT_FALSE(Contains(harness().MachineRegistryText(), "OptionsVersion"));
}

TEST_F(Lifecycle, AxisMappingFollowsTheStart) {
    // The sevens show that the call really writes its zeros before a start and does not leave the
    // array as it was.
    int values[6] = {7, 7, 7, 7, 7, 7};
    driver().get_axis_point_mapping(values);
    for (int v : values) EXPECT_EQ(v, 0);
    ASSERT_EQ(driver().initialize(), 0);
    driver().get_axis_point_mapping(values);
    // The last three are the default AxisX, AxisY and AxisZ, 0, 2 and 4; the first three are their
    // halves.
    const int expected[6] = {0, 1, 2, 0, 2, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], expected[i]) << i;
}

TEST_F(Lifecycle, StartKillsTheHostsOwnMachineTimer) {
    // Both the flag and the real timer are set, because the start has to clear the one and kill
    // the other.
    harness().Machine()->m_hostTimerOn = 1;
    SetTimer(harness().Machine()->m_hWnd, kHostMachineTimerId, 500, nullptr);
    ASSERT_EQ(driver().initialize(), 0);
    EXPECT_EQ(harness().Machine()->m_hostTimerOn, 0);
    // Other timers may remain, the driver's own among them, so window and id are compared
    // together.
    for (const platform::TimerInfo& timer : platform::ActiveTimers()) {
        EXPECT_FALSE(timer.window == harness().Machine()->m_hWnd &&
                     timer.id == kHostMachineTimerId);
    }
    EXPECT_EQ(harness().Machine()->m_initMode, 4);
    EXPECT_EQ(harness().Machine()->m_armInitFlag, 1);
    EXPECT_EQ(harness().PartProgram()->m_initFlag, 1);
}

TEST_F(Lifecycle, UnknownMethodShowsItsMessageAndFailsTheStart) {
    WriteRegString(L"KOVRA", L"VolCompMethod", L"5", false);
    EXPECT_EQ(driver().initialize(), 1);
    const auto boxes = harness().Events(EventKind::kMessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].code, IDS_KOVRA_VOLCOMP_FAILED);
    EXPECT_TRUE(harness().Events(EventKind::kInitComplete).empty());
    // An unknown number fails before this line is logged. A known method whose data is missing
    // does log it, with a null pointer.
    EXPECT_FALSE(Contains(harness().LogText(), "InitializeVolcomp"));
    // The reader and the timer started before the method was made keep
    // running until the close, and the start's command code stays: a capture
    // meanwhile is no hit.
    EXPECT_TRUE(harness().DriverTimer().has_value());
    ASSERT_TRUE(harness().PushAndWait(kArmPositionAvailable | kArmCaptureButton, CPoint3(1, 2, 3),
                                      CPoint3(1, 2, 4)));
    // The tick gives the waiting capture its chance to become a hit or a result, so the empty
    // journal below means it was turned down.
    ASSERT_TRUE(harness().FireDriverTimer());
    EXPECT_TRUE(harness().Events(EventKind::kHit).empty());
    EXPECT_TRUE(harness().Events(EventKind::kResult).empty());
}

// The harness options come from a virtual function, so a fixture changes its surroundings by
// overriding it and needs no set-up of its own.
class WithWidgets : public DriverTest {
    kovra_test::HarnessOptions Options() const override {
        kovra_test::HarnessOptions options;
        options.widgets = true;
        return options;
    }
};

TEST_F(WithWidgets, StartShowsTheTerminalWindowTopMostWithoutOwnerWhenAsked) {
    WriteRegString(L"USER_KOVRA", L"DebugWindow", L"TRUE", false);
    WriteRegString(L"USER_KOVRA", L"DebugTitle", L"Arm log", false);
    ASSERT_EQ(driver().initialize(), 0);
    EXPECT_EQ(debug.windowState.load(), 1);
    EXPECT_EQ(debug.windowName, L"Arm log");
    EXPECT_EQ(debug.topMost, TRUE);
    EXPECT_EQ(debug.owner, nullptr);
    // debug is one object shared by the tests, and the next one expects its window state to be 0.
    debug.HideTerminal();
}

TEST_F(WithWidgets, StartLeavesTheWindowAloneWhenNotAsked) {
    ASSERT_EQ(driver().initialize(), 0);
    EXPECT_EQ(debug.windowState.load(), 0);
}

class DisconnectedArm : public DriverTest {
    kovra_test::HarnessOptions Options() const override {
        kovra_test::HarnessOptions options;
        options.armConnected = false;
        return options;
    }
};

TEST_F(DisconnectedArm, StartShowsNotConnectedAndStillSucceeds) {
    // A missing arm does not fail the start. The host gets an error event and still the completion
    // event, but no timer runs and no probe files are reported.
    EXPECT_EQ(driver().initialize(), 0);
    const auto errors = harness().Events(EventKind::kError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, IDS_KOVRA_ARM_NOT_CONNECTED);
    EXPECT_FALSE(harness().DriverTimer().has_value());
    EXPECT_TRUE(harness().Events(EventKind::kProbeFiles).empty());
    EXPECT_EQ(harness().Events(EventKind::kInitComplete).size(), 1u);
}

TEST_F(Lifecycle, CloseBeforeStartAndTwiceIsHarmless) {
    // A close with nothing started must not touch the arm: the count below is 1 after the first
    // real close.
    driver().close();
    ASSERT_EQ(driver().initialize(), 0);
    harness().CloseDriver();
    EXPECT_FALSE(harness().DriverTimer().has_value());
    EXPECT_EQ(cms_close_calls(), 1);
    driver().close();
    EXPECT_EQ(cms_close_calls(), 1);
    const std::string log = harness().LogText();
    // Three closes are made around one start, and the compensation is released in just one of
    // them.
    EXPECT_EQ(CountOf(log, "CloseVolcomp: pVolComp = "), 1) << log;
}

TEST_F(Lifecycle, CloseGivesUpOnAReaderThatNeverReturnsAndFreesNothingItUses) {
    ASSERT_EQ(driver().initialize(), 0);
    // The reader has to be inside its read before the stall is set, or the close could find it at
    // a point where it still sees the stop.
    ASSERT_EQ(cms_wait_blocked_readers(1, 5000), 1);
    cms_stall(1);
    const auto started = std::chrono::steady_clock::now();
    driver().close();  // not the harness's close, which would release the read
    const auto waited = std::chrono::steady_clock::now() - started;
    // The close waits about five seconds before giving up; the bound of 4900 leaves some room for
    // how the clocks are read.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_EQ(cms_blocked_readers(), 1);  // still in its read
    // The arm stays open because closing it is the reader's last act, not the closing thread's.
    EXPECT_EQ(cms_close_calls(), 0);

    // Once its read returns, the thread finishes its pass with what it still
    // holds (AddressSanitizer watches for a use after free) and ends.
    cms_stall(0);
    // The stall is lifted first, so that the release can let the read return.
    cms_release_readers();
    // Polls for up to 500 times 10 ms, or five seconds, and stops as soon as the reader has closed
    // the arm.
    for (int i = 0; i < 500 && cms_close_calls() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(cms_close_calls(), 1);
    driver().close();
}

TEST_F(Lifecycle, StartAgainWithoutCloseEndsWhatTheEarlierStartLeftRunning) {
    struct Case {
        const wchar_t* firstMethod;
        int firstResult;
    };
    // Two starts in a row, and a host's retry after an unknown method.
    for (const Case c : {Case{L"0", 0}, Case{L"5", 1}}) {
        SCOPED_TRACE(testing::Message() << "first method " << c.firstMethod);
        // Each round ends by unloading the driver, so the second one has to load it afresh.
        if (!harness().DriverLoaded()) {
            ASSERT_TRUE(harness().LoadDriver());
        }
        // The open and close counts start from zero in each round, which is what makes the
        // expected values below the same for both.
        cms_reset();
        // An arm that answers every 10 ms even without a sample, as a
        // connected arm does, so the earlier reader sees its stop.
        cms_set_read_timeout(10);
        qmxhost::ClearHostJournal();
        // The log runs on from the first round to the second, so the counts below use just the
        // text after this position.
        const int logStart = static_cast<int>(harness().LogText().size());

        WriteRegString(L"KOVRA", L"VolCompMethod", c.firstMethod, false);
        // With method 5 the start returns 1 but leaves its reader and timer running, so the retry
        // has as much to end as a second start after a good one.
        ASSERT_EQ(driver().initialize(), c.firstResult);
        WriteRegString(L"KOVRA", L"VolCompMethod", L"0", false);
        ASSERT_EQ(driver().initialize(), 0);

        EXPECT_EQ(DriverTimers().size(), 1u);
        EXPECT_EQ(cms_open_calls(), 2);
        EXPECT_EQ(cms_close_calls(), 1) << "the earlier reader closed the arm before the reopen";
        ASSERT_TRUE(harness().PushAndWait(kArmPositionAvailable, CPoint3(1, 2, 3), CPoint3()));
        // Each driver timer is fired, so one left over from the earlier start would show up as a
        // second readout of the single sample.
        for (const platform::TimerInfo& timer : DriverTimers()) {
            platform::FireTimer(nullptr, timer.id);
        }
        EXPECT_EQ(harness().Events(EventKind::kReadout).size(), 1u);

        harness().CloseDriver();
        // Two opens are matched by two closes: one when the second start ended the earlier reader,
        // one at this close.
        EXPECT_EQ(cms_close_calls(), 2) << "every reader has ended";
        EXPECT_TRUE(DriverTimers().empty());
        const std::string started = harness().LogText().substr(logStart);
        // The counts are compared with each other because they differ by round: two starts with
        // method 0 log two lines, while a first start with method 5 logs none and leaves one.
        EXPECT_EQ(CountOf(started, "CloseVolcomp: pVolComp = "),
                  CountOf(started, "InitializeVolcomp, nMethod="));

        // Nothing may read the arm after the close. A point line logged during the unload would
        // come from a reader still running.
        const std::size_t closedAt = harness().LogText().size();
        harness().UnloadDriver();
        const std::string afterClose = harness().LogText().substr(closedAt);
        EXPECT_FALSE(Contains(afterClose, " pnt=")) << afterClose;
    }
}

TEST_F(Lifecycle, StartAgainWhileTheEarlierReaderNeverReturnsLeavesTheArmToIt) {
    ASSERT_EQ(driver().initialize(), 0);
    ASSERT_EQ(cms_wait_blocked_readers(1, 5000), 1);
    cms_stall(1);
    qmxhost::ClearHostJournal();
    // The wait for the earlier reader runs out: a new reader would have its
    // arm closed under it when the earlier one's read returns.
    EXPECT_EQ(driver().initialize(), 0);
    // The count stays at the first start's single open, so this start did not touch the arm.
    EXPECT_EQ(cms_open_calls(), 1);
    // The earlier start's timer is gone even though its reader is not, and no new one was set.
    EXPECT_TRUE(DriverTimers().empty());
    const auto errors = harness().Events(EventKind::kError);
    ASSERT_EQ(errors.size(), 1u);
    // The host sees the same error as for an arm that is not connected, and the start still
    // returns 0.
    EXPECT_EQ(errors[0].code, IDS_KOVRA_ARM_NOT_CONNECTED);
    EXPECT_TRUE(Contains(harness().LogText(),
                         "CMM=KOVRA driver_initialize reader of the earlier start still running"));

    // Once it has ended, the next start opens the arm again.
    cms_stall(0);
    cms_release_readers();
    // The next start has to wait for the arm's close, since one made earlier could find the old
    // reader still running and leave the arm alone again.
    for (int i = 0; i < 500 && cms_close_calls() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(cms_close_calls(), 1);
    EXPECT_EQ(driver().initialize(), 0);
    // The second open and the single timer show that the stuck reader left nothing behind that
    // blocks a normal start.
    EXPECT_EQ(cms_open_calls(), 2);
    EXPECT_EQ(DriverTimers().size(), 1u);
}

}  // namespace
