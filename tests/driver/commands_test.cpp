// The command exports: what each answers at once, what it logs and the
// command state it leaves.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kovra/host/cms.h"
#include "support/driver_harness.h"

namespace {

using kovra_test::DriverTest;
using qmxhost::EventKind;
using qmxhost::JournalEvent;

// Calls the driver's exported commands and checks the host journal, the text log and the command
// state they leave. The fixture starts the driver and then empties the journal, so later events
// come from the commands under test. The state is seen from outside: IdleAfterwards sends a
// capture and looks at how it is treated, and the last test reads the code that
// handle_comm_notification logs. These tests do not clear the log, so they search it for a line or
// cut off what was there before.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Commands : public DriverTest {
protected:
    // The start itself writes events, such as its completion, and clearing the journal keeps them
    // out of the counts below. A failed start is fatal here, so the test body does not run.
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_EQ(driver().initialize(), 0);
        qmxhost::ClearHostJournal();
    }
    CQMXinterface* Cb() { return harness().CallBack(); }
    CQMXtip_data* Tip() { return harness().Tip(); }

    // After a command: a capture shows whether the driver is idle again
    // (the capture becomes a hit) or still waits for one (it answers).
    bool IdleAfterwards() {
        // This wipes what the command under test left in the journal, so callers read their
        // results first.
        qmxhost::ClearHostJournal();
        EXPECT_TRUE(harness().PushAndWait(kArmPositionAvailable | kArmCaptureButton,
                                          CPoint3(1, 1, 1), CPoint3(1, 1, 2)));
        EXPECT_TRUE(harness().FireDriverTimer());
        // A driver still waiting would use the capture up as the answer to its command, and no hit
        // event would appear.
        return harness().Events(EventKind::kHit).size() == 1;
    }
};

TEST_F(Commands, MotionCommandsAnswerAtOnceWithoutPointAndLeaveTheDriverIdle) {
    double point[3] = {1, 2, 3};
    double centre[3] = {4, 5, 6};
    double other[3] = {0, 0, 0};
    struct Case {
        const char* name;
        std::function<void()> call;
        bool zeroPoint;
    };
    // zeroPoint marks the two commands whose result carries a point of zeros; the others answer
    // with no point.
    const std::vector<Case> cases = {
        {"move_absolute", [&] { driver().move_absolute(Cb(), point, Tip(), 10); }, false},
        {"move_relative", [&] { driver().move_relative(Cb(), point, Tip(), 10); }, false},
        {"circular_move", [&] { driver().circular_move(Cb(), point, centre, 0, Tip(), 10); },
         false},
        {"move_rotab", [&] { driver().move_rotab(Cb(), 90, 1, Tip(), 10); }, false},
        {"change_tool",
         [&] { driver().change_tool(Cb(), point, centre, other, 2, 1, 1, Tip(), 10); }, false},
        {"go_manual", [&] { driver().go_manual(Cb()); }, false},
        {"move_ph9", [&] { driver().move_ph9(Cb(), Tip()); }, true},
        {"read_ph9", [&] { driver().read_ph9(Cb()); }, true},
    };
    for (const Case& c : cases) {
        double a[3] = {0, 0, 0};
        // manual_hit leaves the driver waiting for a hit. Without it the idle check would pass
        // even if the command under test cleared nothing.
        driver().manual_hit(Cb(), a, a, Tip());  // something to clear
        qmxhost::ClearHostJournal();
        c.call();
        // No timer tick comes between the call and this read, so the single result must have been
        // sent from within the command.
        const auto results = harness().Events(EventKind::kResult);
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(results[0].hasPoint, c.zeroPoint) << c.name;
        if (c.zeroPoint) {
            EXPECT_EQ(results[0].point.x, 0.0);
            EXPECT_EQ(results[0].point.z, 0.0);
        }
        EXPECT_FALSE(results[0].hasVector) << c.name;
        EXPECT_DOUBLE_EQ(results[0].value, -9876.54);
        EXPECT_TRUE(IdleAfterwards()) << c.name;
    }
}

TEST_F(Commands, MotionWithoutCallBackOnlyLogsAndClears) {
    double a[3] = {0, 0, 0};
    driver().manual_hit(Cb(), a, a, Tip());
    qmxhost::ClearHostJournal();
    double point[3] = {1.5, 2.5, 3.5};
    driver().move_absolute(nullptr, point, nullptr, 7);
    // Without a call-back there is nobody to answer. This comes before IdleAfterwards, which fills
    // the journal with events of its own.
    EXPECT_TRUE(harness().Journal().empty());
    EXPECT_TRUE(IdleAfterwards());
    const std::string log = harness().LogText();
    EXPECT_TRUE(Contains(log, "CMM=KOVRA driver_move_absolute call_back=0, tip=NONE\r\n")) << log;
    EXPECT_TRUE(Contains(log,
                         "CMM=KOVRA absolute movept=1.500000,2.500000,3.500000 "
                         "speed=7.000000\r\n"));
}

TEST_F(Commands, CircularMoveLogsTheLargeArcFlagAsWords) {
    double point[3] = {1, 2, 3};
    double centre[3] = {4, 5, 6};
    driver().circular_move(nullptr, point, centre, 0, nullptr, 1);
    // 0 is logged as FALSE and 5 as TRUE, so any non-zero flag has to count as a large arc, not
    // just 1.
    driver().circular_move(nullptr, point, centre, 5, nullptr, 1);
    const std::string log = harness().LogText();
    EXPECT_TRUE(Contains(log, "cntrpt=4.000000,5.000000,6.000000 large_arc=FALSE speed=1.000000"));
    EXPECT_TRUE(Contains(log, "large_arc=TRUE speed=1.000000"));
}

TEST_F(Commands, InManualIsAlwaysOne) {
    // The answer is asked for while idle, while a hit is awaited and during a manual scan, and
    // does not follow the command state.
    EXPECT_EQ(driver().in_manual(), 1);
    double a[3] = {0, 0, 0};
    driver().manual_hit(Cb(), a, a, Tip());
    EXPECT_EQ(driver().in_manual(), 1);
    driver().begin_manual_scan(Cb(), a, a, Tip());
    EXPECT_EQ(driver().in_manual(), 1);
}

TEST_F(Commands, ManualScanAnswersEverySampleAndEndsWithThreeStatuses) {
    double a[3] = {0, 0, 0};
    driver().begin_manual_scan(Cb(), a, a, Tip());
    // A manual scan runs the driver's timer at 100 ms, and ending it brings back the 200 ms
    // checked below.
    ASSERT_EQ(harness().DriverTimer()->elapse, 100u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(harness().PushAndWait(kArmPositionAvailable, CPoint3(i, 0, 0), CPoint3()));
        // A sample does not finish the scan as a hit would finish its command: three samples, each
        // with its own tick, give three results.
        ASSERT_TRUE(harness().FireDriverTimer());
    }
    EXPECT_EQ(harness().Events(EventKind::kResult).size(), 3u);
    // The call takes no call-back, so the statuses go to the one given when the scan began.
    driver().end_manual_scan();
    EXPECT_EQ(harness().DriverTimer()->elapse, 200u);
    const auto statuses = harness().Events(EventKind::kStatus);
    ASSERT_EQ(statuses.size(), 3u);
    // Pairs of code and code2 in the order they are sent.
    const int expected[3][2] = {{2, 1}, {1, 0}, {16, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(statuses[i].code, expected[i][0]);
        EXPECT_EQ(statuses[i].code2, expected[i][1]);
    }
    EXPECT_TRUE(IdleAfterwards());
}

TEST_F(Commands, DccScanReportsItsEndAndAnswersAtOnce) {
    driver().begin_dcc_scan(Cb(), Tip());
    const auto journal = harness().Journal();
    // Three statuses come first and the result last, without a timer tick in between.
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[0].kind, EventKind::kStatus);
    EXPECT_EQ(journal[2].kind, EventKind::kStatus);
    EXPECT_EQ(journal[3].kind, EventKind::kResult);
    qmxhost::ClearHostJournal();
    driver().begin_dcc_scan(nullptr, nullptr);
    EXPECT_TRUE(harness().Journal().empty());
}

TEST_F(Commands, EntryPointsLogTheirCallsWithMachineCallBackAndTip) {
    double a[3] = {1, 2, 3};
    double b[3] = {4, 5, 6};
    // The five numbers differ so that swapped arguments would show in the log: speed 1, touch
    // speed 2, prehit 3, retract 4, check 5.
    driver().measure_point(Cb(), a, b, Tip(), 1, 2, 3, 4, 5);
    driver().stop_probe();
    driver().calibrate_probe();
    driver().handle_comm_notification(1, 2);
    const std::string log = harness().LogText();
    EXPECT_TRUE(Contains(log, "CMM=KOVRA driver_measure_point call_back="));
    EXPECT_TRUE(Contains(log,
                         ", tip=tip1\r\nCMM=KOVRA meas vals=1.000000,2.000000,3.000000,"
                         "4.000000,5.000000,6.000000 speed=1.000000 touchspeed=2.000000 "
                         "prehit=3.000000 retract=4.000000 check=5.000000\r\n"));
    // The line shows 0 and NONE although measure_point was given a call-back and a tip just
    // before.
    EXPECT_TRUE(Contains(log, "CMM=KOVRA driver_stop_probe call_back=0, tip=NONE\r\n"));
    EXPECT_TRUE(Contains(log, "CMM=KOVRA driver_calibrate_probe\r\n"));
    // measure_point leaves code 8, as the next test shows; after stop_probe and calibrate_probe it
    // is back to 0.
    EXPECT_TRUE(
        Contains(log, "CMM=KOVRA HandleCommNotification call_back=0,current_command=0\r\n"));
    EXPECT_EQ(driver().handle_comm_notification(0, 0), 0);
}

// The codes are the host's: its tools read them from the log.
TEST_F(Commands, HandleCommNotificationLogsTheCodeEachCommandLeaves) {
    double a[3] = {0, 0, 0};
    struct Case {
        std::function<void()> call;
        const char* code;
    };
    // The cases run in this order on one driver, each from the state the one before left.
    // end_manual_scan must follow begin_manual_scan, so that its 0 shows a 17 being cleared.
    const std::vector<Case> cases = {
        {[&] { driver().read_position(Cb(), Tip()); }, "6"},
        {[&] { driver().manual_hit(Cb(), a, a, Tip()); }, "8"},
        {[&] { driver().measure_point(Cb(), a, a, Tip(), 1, 2, 3, 4, 5); }, "8"},
        {[&] { driver().begin_manual_scan(Cb(), a, a, Tip()); }, "17"},
        {[&] { driver().end_manual_scan(); }, "0"},
    };
    for (const Case& c : cases) {
        c.call();
        // The log only grows here, so its length before the call marks where the new line starts,
        // and a code logged by an earlier case cannot satisfy the check.
        const std::string before = harness().LogText();
        driver().handle_comm_notification(0, 0);
        const std::string line = harness().LogText().substr(before.size());
        EXPECT_TRUE(Contains(line, std::string(",current_command=") + c.code + "\r\n"))
            << c.code << ": " << line;
    }
}

}  // namespace
