/*
 * Plays recorded sessions through the arm's C interface and checks what a reader gets back: order,
 * values, pace, arm selection, refusal of unusable files and what follows the last line. A test
 * writes its session into the fixture's temporary folder, passes the path, a speed and a loop flag
 * to cms_set_session, and only then calls ArmOpen; ReadOne then takes one sample per call. The arm
 * is process-wide state behind free functions, so the fixture resets it before a test and closes
 * it afterwards. Tests of waiting put the read on a second thread and go on only once that thread
 * is known to be blocked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/cms/arm_test_support.h"

namespace {

using cms_test::ReadOne;
using cms_test::ReadSample;
using Clock = std::chrono::steady_clock;

// One line of a session: time, status, the point and point_EXT from x, and
// seven angles from x too, so that each line is recognisable by x alone.
std::string Line(double timeMs, const char* status, double x, const char* arm = "") {
    // to_string writes plain decimals without an exponent. Line(10, "0x03", 2.0) gives time
    // 10.000000, points 2 to 7 and angles 20 to 26.
    std::string line = std::to_string(timeMs) + " " + status;
    for (int i = 0; i < 6; ++i) line += " " + std::to_string(x + i);
    for (int i = 0; i < 7; ++i) line += " " + std::to_string(x * 10 + i);
    return line + " " + arm + "\n";
}

class ReplayedArm : public ::testing::Test {
protected:
    void SetUp() override { cms_test::ResetArm(); }
    // Also runs after tests that closed the arm themselves or never got it open.
    void TearDown() override { ArmClose(nullptr); }

    std::string Session(const std::string& text) { return folder_.Write("arm.session", text); }

    cms_test::TempFolder folder_;
};

TEST_F(ReplayedArm, SamplesComeInRecordedOrderWithTheirValues) {
    // The comment and the blank line must not count as samples. The statuses mix both notations:
    // "9" is decimal and is expected back as 0x09.
    const std::string file = Session("# recorded by hand\n" + Line(0, "0x01", 1.0) + "\n" +
                                     Line(10, "0x03", 2.0) + Line(20, "9", 3.0));
    cms_set_session(file.c_str(), 0.0, 0);
    ASSERT_EQ(ArmOpen(nullptr), 1);
    const int statuses[] = {0x01, 0x03, 0x09};
    for (int i = 0; i < 3; ++i) {
        const ReadSample sample = ReadOne();
        const double x = i + 1.0;
        EXPECT_EQ(sample.status, statuses[i]);
        EXPECT_DOUBLE_EQ(sample.point[0], x);
        EXPECT_DOUBLE_EQ(sample.point[5], x + 5);
        EXPECT_DOUBLE_EQ(sample.angles[0], x * 10);
        EXPECT_DOUBLE_EQ(sample.angles[6], x * 10 + 6);
    }
}

TEST_F(ReplayedArm, AfterTheEndReadsHoldTheLastPointWithNoButtonUntilClosed) {
    const std::string file = Session(Line(0, "0x01", 1.0) + Line(10, "0x0B", 2.0));
    cms_set_session(file.c_str(), 0.0, 0);
    ASSERT_EQ(ArmOpen(nullptr), 1);
    EXPECT_EQ(ReadOne().status, 0x01);
    EXPECT_EQ(ReadOne().status, 0x0B);
    // The last line had status 0x0B; the held one is 0x01, so bits 0x02 and 0x08 are cleared while
    // the coordinates stay. With x = 2 that means point[5] = 2 + 5 and angles[6] = 20 + 6.
    for (int i = 0; i < 2; ++i) {
        const ReadSample after = ReadOne();
        EXPECT_EQ(after.status, 0x01) << "position kept, both buttons up";
        EXPECT_DOUBLE_EQ(after.point[0], 2.0);
        EXPECT_DOUBLE_EQ(after.point[5], 7.0);
        EXPECT_DOUBLE_EQ(after.angles[6], 26.0);
    }
    // A reader waiting past the end is released at once by close.
    std::thread reader([] { ReadOne(); });
    // Without this wait the close could come before the read, and the release of a waiting reader
    // would go untested.
    ASSERT_EQ(cms_wait_blocked_readers(1, 10000), 1);
    // Must precede the join, which would otherwise wait for a read that nothing ends.
    ArmClose(nullptr);
    reader.join();
}

TEST_F(ReplayedArm, LoopStartsTheRecordingAgain) {
    const std::string file =
        Session(Line(0, "0x01", 1.0) + Line(10, "0x01", 2.0) + Line(20, "0x01", 3.0));
    cms_set_session(file.c_str(), 0.0, 1);
    ASSERT_EQ(ArmOpen(nullptr), 1);
    // Nine reads over three lines cross the end twice. Without the loop flag the fourth read would
    // hold 3.0 instead of going back to 1.0.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(ReadOne().point[0], i + 1.0);
    }
}

TEST_F(ReplayedArm, RecordedPaceIsKeptScaledBySpeed) {
    // 300 ms of recording at speed 3 takes at least 100 ms; the samples
    // still come in order. Only a lower bound: a slow machine may take longer.
    const std::string file = Session(Line(0, "0x01", 1.0) + Line(100, "0x01", 2.0) +
                                     Line(200, "0x01", 3.0) + Line(300, "0x01", 4.0));
    cms_set_session(file.c_str(), 3.0, 0);
    // Taken before ArmOpen, so the measured span covers the whole replay, whether its time counts
    // from the open or from the first read.
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(ArmOpen(nullptr), 1);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(ReadOne().point[0], i + 1.0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(ReplayedArm, AWaitForTheNextSampleEndsOnRelease) {
    // An hour between two samples: only the release ends the wait.
    const std::string file = Session(Line(0, "0x01", 1.0) + Line(3600000, "0x01", 2.0));
    cms_set_session(file.c_str(), 1.0, 0);
    ASSERT_EQ(ArmOpen(nullptr), 1);
    EXPECT_EQ(ReadOne().status, 0x01);
    // Written by the reader thread, so it may be looked at only after the join.
    ReadSample released;
    std::thread reader([&] { released = ReadOne(); });
    ASSERT_EQ(cms_wait_blocked_readers(1, 10000), 1);
    cms_release_readers();
    reader.join();
    // Both recorded lines have status 0x01, so 0 proves that the second one was not handed out
    // early.
    EXPECT_EQ(released.status, 0);
}

// A 64-bit count of nanoseconds ends near 9.2e12 ms. The first case lies beyond that with its gap
// alone, the second because 10 ms divided by 1e-300 is 1e301 ms. A due time that overflowed could
// land in the past and release the sample at once.
TEST_F(ReplayedArm, ASampleFurtherAwayThanTheClockCountsIsNeverDue) {
    struct Case {
        const char* what;
        double secondMs;
        double speed;
    };
    for (const Case& c :
         {Case{"a gap of 1e13 ms", 1e13, 1.0}, Case{"a speed of 1e-300", 10.0, 1e-300}}) {
        SCOPED_TRACE(c.what);
        const std::string file = Session(Line(0, "0x01", 1.0) + Line(c.secondMs, "0x01", 2.0));
        cms_set_session(file.c_str(), c.speed, 0);
        // In the second round this opens the new session with no close in between, and reading
        // must start at its first line.
        ASSERT_EQ(ArmOpen(nullptr), 1);
        EXPECT_DOUBLE_EQ(ReadOne().point[0], 1.0);
        ReadSample next;
        std::thread reader([&] { next = ReadOne(); });
        // EXPECT, not ASSERT: an early return would destroy a thread that is still joinable, which
        // terminates the process.
        EXPECT_EQ(cms_wait_blocked_readers(1, 10000), 1);
        cms_release_readers();
        reader.join();
        EXPECT_EQ(next.status, 0) << "released while waiting, not handed the far sample";
    }
}

TEST_F(ReplayedArm, LinesWithAnArmNumberAreReadOnlyWhileThatArmIsSelected) {
    const std::string file =
        Session(Line(0, "0x01", 1.0, "1") + Line(10, "0x01", 2.0, "2") + Line(20, "0x01", 3.0) +
                Line(30, "0x01", 4.0, "2") + Line(40, "0x01", 5.0, "1"));
    cms_set_session(file.c_str(), 0.0, 0);
    ASSERT_EQ(ArmOpen(nullptr), 1);
    EXPECT_DOUBLE_EQ(ReadOne().point[0], 1.0);
    EXPECT_DOUBLE_EQ(ReadOne().point[0], 3.0);  // arm 2's line at 10 ms passed by
    int arm = 2;
    int spare = 0;
    // Selecting arm 2 does not go back for its line at 10 ms, which was passed while arm 1 was
    // selected; reading goes on from the line at 30 ms.
    ArmSelect(&arm, &spare);
    EXPECT_DOUBLE_EQ(ReadOne().point[0], 4.0);
    // After the end arm 2 holds its own last line, not arm 1's.
    EXPECT_DOUBLE_EQ(ReadOne().point[0], 4.0);
    arm = 1;
    ArmSelect(&arm, &spare);
    // Arm 2 had already run to its end, yet arm 1's line at 40 ms is still unread and comes next.
    EXPECT_DOUBLE_EQ(ReadOne().point[0], 5.0);
}

TEST_F(ReplayedArm, MalformedLineNamesFileAndLineAndTheArmIsNotConnected) {
    // The third line has 14 fields, one angle short. The header counts as a line, hence the ":3:"
    // expected below.
    const std::string file =
        Session("# header\n" + Line(0, "0x01", 1.0) + "0 0x01 1 2 3 4 5 6 7 8 9 10 11 12\n");
    cms_set_session(file.c_str(), 1.0, 0);
    // Capture starts after cms_set_session, so the message has to come from ArmOpen itself.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ArmOpen(nullptr), 0);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(file + ":3:"), std::string::npos) << message;
    EXPECT_EQ(cms_is_open(), 0);
}

TEST_F(ReplayedArm, MissingSessionFileIsNamedAndTheArmIsNotConnected) {
    // The suffix turns the path of an existing file into one where no file is.
    const std::string file = Session("") + ".missing";
    cms_set_session(file.c_str(), 1.0, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ArmOpen(nullptr), 0);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(file), std::string::npos) << message;
}

TEST_F(ReplayedArm, ConfiguredFromTheEnvironment) {
    const std::string file = Session(Line(0, "0x01", 1.0) + Line(10, "0x02", 2.0));
    setenv("KOVRA_ARM_SESSION", file.c_str(), 1);  // replay is implied by a session file
    setenv("KOVRA_ARM_SPEED", "max", 1);
    setenv("KOVRA_ARM_LOOP", "1", 1);
    // Reads the variables, so it has to follow the setenv calls and come before ArmOpen. The
    // second round below passes only if the loop setting was taken over.
    ASSERT_EQ(cms_configure_from_environment(), 1);
    ASSERT_EQ(ArmOpen(nullptr), 1);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ReadOne().status, 0x01);
        EXPECT_EQ(ReadOne().status, 0x02);
    }
}

TEST_F(ReplayedArm, ReopeningStartsTheRecordingAgain) {
    const std::string file = Session(Line(0, "0x01", 1.0) + Line(10, "0x01", 2.0));
    cms_set_session(file.c_str(), 0.0, 0);
    ASSERT_EQ(ArmOpen(nullptr), 1);
    EXPECT_DOUBLE_EQ(ReadOne().point[0], 1.0);
    // One of two samples has been read by now; getting 1.0 again, not 2.0, shows that the position
    // does not survive a close.
    ArmClose(nullptr);
    ASSERT_EQ(ArmOpen(nullptr), 1);
    EXPECT_DOUBLE_EQ(ReadOne().point[0], 1.0);
}

}  // namespace
