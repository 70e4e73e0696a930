/*
 * Tests the arm fed from a queue, and how it is opened, configured and refused. In the queue tests
 * cms_push_sample adds samples at one end while ReadOne takes them at the other, blocking when
 * nothing is there for the selected arm. Tests of blocking follow one order: start the reader,
 * wait until it blocks, do the one thing that should end the wait, then join and inspect the
 * result. The later tests start from a closed arm and set it up through calls or environment
 * variables. All of them share one process-wide arm, so each begins with ResetArm.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "tests/cms/arm_test_support.h"

namespace {

using cms_test::ReadOne;
using cms_test::ReadSample;

class QueuedArm : public ::testing::Test {
protected:
    void SetUp() override {
        cms_test::ResetArm();
        // Has to come before ArmOpen, since an arm that was only reset refuses to open.
        cms_set_mode(kCmsQueue);
        ASSERT_EQ(ArmOpen(nullptr), 1);
    }
    void TearDown() override { ArmClose(nullptr); }

    // Base 1.0 gives points 1.0 to 3.5 in steps of 0.5 and angles -1.0 down to -2.5 in steps of
    // 0.25. The opposite signs show up a mix-up of the two arrays. Arm 0 leaves the sample to
    // whichever arm is selected.
    static void Push(int status, double base, int arm = 0) {
        double six[6];
        double seven[7];
        for (int i = 0; i < 6; ++i) six[i] = base + i * 0.5;
        for (int i = 0; i < 7; ++i) seven[i] = -base - i * 0.25;
        cms_push_sample(status, six, seven, arm);
    }
    static void ExpectSample(const ReadSample& sample, int status, double base) {
        EXPECT_EQ(sample.status, status);
        for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(sample.point[i], base + i * 0.5);
        for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(sample.angles[i], -base - i * 0.25);
    }
    // What a read gives when it ends without a sample: status 0 and zeros throughout.
    static void ExpectEmpty(const ReadSample& sample) {
        EXPECT_EQ(sample.status, 0);
        for (double value : sample.point) EXPECT_EQ(value, 0.0);
        for (double value : sample.angles) EXPECT_EQ(value, 0.0);
    }

    // Runs ArmRead on a thread of its own and waits until it blocks.
    void StartBlockedReader() {
        // The thread writes result_ through this, so the test must leave result_ alone until
        // JoinReader, and must call JoinReader before the fixture goes away.
        reader_ = std::thread([this] { result_ = ReadOne(); });
        ASSERT_EQ(cms_wait_blocked_readers(1, 10000), 1);
    }
    ReadSample JoinReader() {
        // The join comes first: it ends the thread's write to result_ before the copy is made.
        reader_.join();
        return result_;
    }

    std::thread reader_;
    ReadSample result_;
};

TEST_F(QueuedArm, SamplesComeBackExactlyInTheOrderQueued) {
    // Status 0 is included because a queued sample may carry it and must still be delivered;
    // 0x7FFFFFFF is the largest 32-bit int and must come through whole.
    const int statuses[] = {0x01, 0x03, 0x09, 0x00, 0x7FFFFFFF};
    for (int i = 0; i < 5; ++i) Push(statuses[i], 100.0 * i + 0.125);
    EXPECT_EQ(cms_queue_depth(), 5);
    for (int i = 0; i < 5; ++i) ExpectSample(ReadOne(), statuses[i], 100.0 * i + 0.125);
    EXPECT_EQ(cms_queue_depth(), 0);
    EXPECT_EQ(cms_read_calls(), 5);
}

TEST_F(QueuedArm, NullArraysPushZerosAndNullOutputsAreSkipped) {
    cms_push_sample(0x01, nullptr, nullptr, 0);
    const ReadSample sample = ReadOne();
    EXPECT_EQ(sample.status, 0x01);
    for (double value : sample.point) EXPECT_EQ(value, 0.0);
    for (double value : sample.angles) EXPECT_EQ(value, 0.0);
    Push(0x02, 7.0);
    // With both outputs null the status is still returned.
    EXPECT_EQ(ArmRead(nullptr, nullptr), 0x02);
}

TEST_F(QueuedArm, BlockedReadWaitsForTheNextPushedSample) {
    StartBlockedReader();
    // Pushed only after the reader blocks; a sample already queued would be returned without any
    // wait.
    Push(0x01, 42.0);
    ExpectSample(JoinReader(), 0x01, 42.0);
}

TEST_F(QueuedArm, BlockedReadIsReleasedByCloseWithAnEmptySample) {
    StartBlockedReader();
    ArmClose(nullptr);
    ExpectEmpty(JoinReader());
    EXPECT_EQ(cms_is_open(), 0);
    // TearDown has not run yet, so the only close counted is the one above.
    EXPECT_EQ(cms_close_calls(), 1);
}

TEST_F(QueuedArm, BlockedReadIsReleasedOnRequest) {
    StartBlockedReader();
    cms_release_readers();
    ExpectEmpty(JoinReader());
    // The release ended that wait only: the arm goes on reading.
    Push(0x01, 3.0);
    ExpectSample(ReadOne(), 0x01, 3.0);
}

TEST_F(QueuedArm, BlockedReadIsReleasedByAModeSwitch) {
    StartBlockedReader();
    cms_set_mode(kCmsDisconnected);
    ExpectEmpty(JoinReader());
}

TEST_F(QueuedArm, ReadTimeoutAnswersAnEmptySampleWhenNothingIsQueued) {
    // Set on an arm that is already open, and it applies to the next read. An expired timeout does
    // not stop the arm: the sample pushed afterwards is read as usual.
    cms_set_read_timeout(1);
    ExpectEmpty(ReadOne());
    Push(0x01, 5.0);
    ExpectSample(ReadOne(), 0x01, 5.0);
}

TEST_F(QueuedArm, StallHoldsQueuedSamplesUntilSwitchedOff) {
    Push(0x01, 1.0);
    cms_stall(1);
    // The reader blocks although the queue is not empty, which is how a stall differs from having
    // no data.
    StartBlockedReader();
    EXPECT_EQ(cms_queue_depth(), 1);  // the sample is there, but not handed out
    cms_stall(0);
    ExpectSample(JoinReader(), 0x01, 1.0);
}

TEST_F(QueuedArm, StalledReadIsReleasedByClose) {
    cms_stall(1);
    Push(0x01, 1.0);
    StartBlockedReader();
    ArmClose(nullptr);
    // The close ends the wait with an empty sample; the queued one is not handed out on the way.
    ExpectEmpty(JoinReader());
}

TEST_F(QueuedArm, GarbageSamplesCarryNanButKeepTheirStatus) {
    Push(0x03, 1.0);
    Push(0x01, 2.0);
    Push(0x01, 3.0);
    // Called after the pushes, so it affects the next two samples read, not the next two pushed.
    // The third comes out untouched.
    cms_garbage_samples(2);
    for (int status : {0x03, 0x01}) {
        const ReadSample sample = ReadOne();
        EXPECT_EQ(sample.status, status);
        for (double value : sample.point) EXPECT_TRUE(std::isnan(value));
        for (double value : sample.angles) EXPECT_TRUE(std::isnan(value));
    }
    ExpectSample(ReadOne(), 0x01, 3.0);
}

TEST_F(QueuedArm, SelectChoosesWhichArmsSamplesAreRead) {
    EXPECT_EQ(cms_selected_arm(), 1);
    Push(0x01, 20.0, 2);
    Push(0x01, 10.0, 1);
    Push(0x01, 0.5, 0);  // for whichever arm is selected
    Push(0x01, 21.0, 2);
    // Arm 1 skips the 20.0 at the front of the queue. That sample is not lost: once arm 2 is
    // selected it comes out first, then 21.0. The 0.5 meant for either arm has gone to arm 1 by
    // then.
    ExpectSample(ReadOne(), 0x01, 10.0);
    ExpectSample(ReadOne(), 0x01, 0.5);
    int arm = 2;
    int spare = 0;
    EXPECT_EQ(ArmSelect(&arm, &spare), 1.0);
    ExpectSample(ReadOne(), 0x01, 20.0);
    ExpectSample(ReadOne(), 0x01, 21.0);
    int last = 0;
    // Returns the number of ArmSelect calls and stores the arm asked for last.
    EXPECT_EQ(cms_select_calls(&last), 1);
    EXPECT_EQ(last, 2);
}

TEST_F(QueuedArm, SelectingAnUnknownArmKeepsTheArmSelectedBefore) {
    int arm = 2;
    int spare = 0;
    ArmSelect(&arm, &spare);
    arm = 3;
    EXPECT_EQ(ArmSelect(&arm, &spare), 0.0);
    EXPECT_EQ(cms_selected_arm(), 2);
    int last = 0;
    // The refused call counts too, and 3 is reported as the last request although arm 2 stays
    // selected.
    EXPECT_EQ(cms_select_calls(&last), 2);
    EXPECT_EQ(last, 3);
}

TEST_F(QueuedArm, SelectingTheOtherArmWakesABlockedReaderForItsSamples) {
    // Arm 1 is selected, so the reader blocks with this sample in the queue. The selection itself
    // has to wake it, as no further push follows.
    Push(0x01, 20.0, 2);
    StartBlockedReader();
    int arm = 2;
    int spare = 0;
    ArmSelect(&arm, &spare);
    ExpectSample(JoinReader(), 0x01, 20.0);
}

TEST_F(QueuedArm, ManyProducersAndOneReaderLoseNothing) {
    constexpr int kProducers = 4;
    constexpr int kEach = 250;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p] {
            for (int i = 0; i < kEach; ++i) {
                // The point carries the producer's number and its running index, which lets the
                // reader tell whose sample it got and whether one was skipped.
                const double six[6] = {double(p), double(i), 0, 0, 0, 0};
                cms_push_sample(0x01, six, nullptr, 0);
            }
        });
    }
    std::vector<int> nextOf(kProducers, 0);
    // 4 producers times 250 samples make exactly 1000 reads. ReadOne blocks while the queue is
    // empty, so the reader may run ahead of the producers.
    for (int n = 0; n < kProducers * kEach; ++n) {
        const ReadSample sample = ReadOne();
        const int p = static_cast<int>(sample.point[0]);
        ASSERT_GE(p, 0);
        ASSERT_LT(p, kProducers);
        // Each producer's samples keep their order.
        ASSERT_EQ(static_cast<int>(sample.point[1]), nextOf[p]++);
    }
    for (std::thread& producer : producers) producer.join();
    EXPECT_EQ(cms_queue_depth(), 0);
}

// Leaves the arm closed and unconfigured, so that each test decides how and when it is opened.
class ArmLifecycle : public ::testing::Test {
protected:
    void SetUp() override { cms_test::ResetArm(); }
};

TEST_F(ArmLifecycle, WithoutConfigurationTheArmIsNotConnected) {
    EXPECT_EQ(ArmOpen(nullptr), 0);
    EXPECT_EQ(cms_is_open(), 0);
    // A refused open is counted as well.
    EXPECT_EQ(cms_open_calls(), 1);
}

TEST_F(ArmLifecycle, DisconnectedModeFromTheEnvironmentRefusesToOpen) {
    setenv("KOVRA_ARM_MODE", "queue", 1);
    ASSERT_EQ(cms_configure_from_environment(), 1);
    EXPECT_EQ(ArmOpen(nullptr), 1);
    setenv("KOVRA_ARM_MODE", "disconnected", 1);
    // The arm is still open from the queue mode here; the new configuration and the refused open
    // must leave it closed.
    ASSERT_EQ(cms_configure_from_environment(), 1);
    EXPECT_EQ(ArmOpen(nullptr), 0);
    EXPECT_EQ(cms_is_open(), 0);
}

TEST_F(ArmLifecycle, FailNextOpenFailsOnceOnly) {
    cms_set_mode(kCmsQueue);
    // Armed for one attempt: the first open uses it up and the second succeeds.
    cms_fail_next_open();
    EXPECT_EQ(ArmOpen(nullptr), 0);
    EXPECT_EQ(ArmOpen(nullptr), 1);
    EXPECT_EQ(cms_open_calls(), 2);
}

TEST_F(ArmLifecycle, ReadingAClosedArmGivesEmptySamples) {
    cms_set_mode(kCmsQueue);
    // A push is accepted while the arm is closed. The read returns status 0 without waiting and
    // leaves the sample in the queue.
    cms_push_sample(0x01, nullptr, nullptr, 0);
    EXPECT_EQ(ArmRead(nullptr, nullptr), 0);
    EXPECT_EQ(cms_queue_depth(), 1);
}

TEST_F(ArmLifecycle, ProbesComeFromTheConfiguration) {
    // Each probe is three numbers with a semicolon between probes, and a space after it is
    // allowed. Only two are given, so the remaining entries must be filled with zeros, not left as
    // they were in the uninitialised array below.
    setenv("KOVRA_ARM_PROBES", "1,50.5,1.25; 0,100,3", 1);
    ASSERT_EQ(cms_configure_from_environment(), 1);
    ProbeInfo probes[kProbeCount];
    EXPECT_EQ(ArmProbeInfo(probes), 1);
    EXPECT_EQ(probes[0].Renishaw, 1);
    EXPECT_DOUBLE_EQ(probes[0].Length, 50.5);
    EXPECT_DOUBLE_EQ(probes[0].Radius, 1.25);
    EXPECT_EQ(probes[1].Renishaw, 0);
    EXPECT_DOUBLE_EQ(probes[1].Length, 100.0);
    EXPECT_DOUBLE_EQ(probes[1].Radius, 3.0);
    for (int i = 2; i < kProbeCount; ++i) {
        EXPECT_EQ(probes[i].Renishaw, 0);
        EXPECT_EQ(probes[i].Length, 0.0);
        EXPECT_EQ(probes[i].Radius, 0.0);
    }
    EXPECT_EQ(ArmProbeInfo(nullptr), 0);
}

TEST_F(ArmLifecycle, DefaultProbesAreFiveRealProbes) {
    ProbeInfo probes[kProbeCount];
    ArmProbeInfo(probes);
    for (const ProbeInfo& probe : probes) {
        EXPECT_GT(probe.Length, 0.0);
        EXPECT_GT(probe.Radius, 0.0);
    }
}

TEST_F(ArmLifecycle, ArmNumbersComeFromTheConfiguration) {
    setenv("KOVRA_ARM_NUMBERS", "3,7", 1);
    ASSERT_EQ(cms_configure_from_environment(), 1);
    // The first number listed is the arm selected at the start. The list replaces the usual
    // numbers, so arm 1 is refused further down.
    EXPECT_EQ(cms_selected_arm(), 3);
    int arm = 7;
    int spare = 0;
    EXPECT_EQ(ArmSelect(&arm, &spare), 1.0);
    arm = 1;
    EXPECT_EQ(ArmSelect(&arm, &spare), 0.0);
    EXPECT_EQ(cms_selected_arm(), 7);
}

struct BadVariable {
    const char* name;
    const char* value;
};

// Shows a failing case as name=value.
void PrintTo(const BadVariable& variable, std::ostream* out) {
    *out << variable.name << "=" << variable.value;
}

class BadConfiguration : public ::testing::TestWithParam<BadVariable> {};

TEST_P(BadConfiguration, IsNamedOnStandardErrorAndTheArmDoesNotOpen) {
    cms_test::ResetArm();
    // A mode that would open by itself, so the refusal below can only come from the bad value.
    // When the bad variable is the mode, the next line overwrites this one.
    setenv("KOVRA_ARM_MODE", "queue", 1);
    setenv(GetParam().name, GetParam().value, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cms_configure_from_environment(), 0);
    // A failed configuration must not leave an arm that opens with some of its settings.
    EXPECT_EQ(ArmOpen(nullptr), 0);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(GetParam().name), std::string::npos) << message;
    // The environment belongs to the whole process, so the bad value would otherwise outlast this
    // case.
    unsetenv(GetParam().name);
}

// Besides unknown words and a negative speed, these cover a probe without its radius, six probes
// where five is the limit, a negative length, a single arm number where two are needed, and 0 as
// an arm number.
INSTANTIATE_TEST_SUITE_P(
    Variables, BadConfiguration,
    ::testing::Values(BadVariable{"KOVRA_ARM_MODE", "fast"}, BadVariable{"KOVRA_ARM_SPEED", "-1"},
                      BadVariable{"KOVRA_ARM_SPEED", "quick"}, BadVariable{"KOVRA_ARM_LOOP", "yes"},
                      BadVariable{"KOVRA_ARM_PROBES", "1,50"},
                      BadVariable{"KOVRA_ARM_PROBES", "0,1,1;0,1,1;0,1,1;0,1,1;0,1,1;0,1,1"},
                      BadVariable{"KOVRA_ARM_PROBES", "0,-5,1"},
                      BadVariable{"KOVRA_ARM_NUMBERS", "1"},
                      BadVariable{"KOVRA_ARM_NUMBERS", "0,2"},
                      BadVariable{"KOVRA_ARM_READ_TIMEOUT", "soon"}));

}  // namespace
