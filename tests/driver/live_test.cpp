// An operator's session through the exports: the virtual arm's queue feeds
// exact samples, the test fires the driver's timer and sets the clock.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kovra/host/cms.h"
#include "kovra/host/regeditor.h"
#include "kovra/host/string_ids.h"
#include "outside/cms/cms_control.h"
#include "platform/clock.h"
#include "support/driver_harness.h"

namespace {

using kovra_test::DriverTest;
using qmxhost::EventKind;
using qmxhost::JournalEvent;

// Each status carries the position bit beside the buttons held down. A release has no bit of its
// own: it is a later sample in which the button's bit is gone.
constexpr int kPosition = kArmPositionAvailable;
constexpr int kCapture = kArmPositionAvailable | kArmCaptureButton;
constexpr int kCommand = kArmPositionAvailable | kArmCommandButton;
constexpr int kBoth = kArmPositionAvailable | kArmCaptureButton | kArmCommandButton;

// What the arm's millimetres become in a host that works in millimetres:
// the conversion through inches rounds to just under 1.
constexpr double kMillimetreFactor = 25.4 * 0.03937007874015748;

void ExpectPoint(const CPoint3& actual, double x, double y, double z, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

// Starts the driver under a clock that moves only when a test moves it, so press lengths and beep
// intervals are exact. Host events are looked for after a Tick, as the driver's timer passes them
// on; the held-button beep and the mouse events appear without one.
class Live : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Set before the start, so that the driver does not begin on real time and then jump to
        // the manual clock.
        platform::UseManualClock(10000);
        ASSERT_EQ(driver().initialize(), 0);
        ASSERT_TRUE(harness().DriverTimer().has_value());
        // Drops what the start itself told the host, so that the tests count from zero.
        qmxhost::ClearHostJournal();
    }
    void TearDown() override {
        // The reverse order of SetUp: real time returns only after the base class has finished its
        // tear-down.
        DriverTest::TearDown();
        platform::UseRealClock();
    }

    // A failed ASSERT_TRUE in this helper leaves the helper and not the test, which goes on with
    // the failure recorded.
    void Push(int status, const CPoint3& point, const std::array<double, 7>& angles = {}) {
        // point_EXT 10 mm further along +Z: a capture's direction is +Z.
        ASSERT_TRUE(harness().PushAndWait(status, point, point + CPoint3(0, 0, 10), angles));
    }
    void Tick() { ASSERT_TRUE(harness().FireDriverTimer()); }
    std::vector<JournalEvent> Events(EventKind kind) { return harness().Events(kind); }
    CQMXinterface* Cb() { return harness().CallBack(); }

    // A press of the command button of the given length, then a tick.
    void Press(int milliseconds) {
        // The length of the press is the clock's advance between the sample with the button and
        // the one without it. The second sample is also an ordinary position, so a press gives a
        // readout as well as a command.
        Push(kCommand, CPoint3(1, 2, 3));
        platform::AdvanceManualClock(milliseconds);
        Push(kPosition, CPoint3(1, 2, 3));
        Tick();
    }
};

TEST_F(Live, CommandButtonPressIsShortBelowOneSecondAndLongFromIt) {
    struct Case {
        int milliseconds;
        int command;
    };
    // The two sides of the limit: 999 ms is still short, 1000 ms is already long. The journal is
    // cleared each round so that one command is expected every time.
    for (const Case c : {Case{999, kHostCommandShortPress}, Case{1000, kHostCommandLongPress}}) {
        qmxhost::ClearHostJournal();
        Press(c.milliseconds);
        const auto commands = Events(EventKind::kCommand);
        ASSERT_EQ(commands.size(), 1u) << c.milliseconds;
        EXPECT_EQ(commands[0].code, c.command) << c.milliseconds;
    }
}

// The press starts at the first sample. At 999 ms there is no beep; at 1000 ms two samples with
// the clock standing still give two beeps, so the beep follows the reader's passes and not the
// passing of time.
TEST_F(Live, HeldCommandButtonBeepsOnEveryPassFromOneSecond) {
    Push(kCommand, CPoint3());
    platform::AdvanceManualClock(999);
    Push(kCommand, CPoint3());
    EXPECT_TRUE(harness().Output().Events(platform::RecordedOutput::kMessageBeep).empty());
    platform::AdvanceManualClock(1);
    Push(kCommand, CPoint3());
    Push(kCommand, CPoint3());
    const auto beeps = harness().Output().Events(platform::RecordedOutput::kMessageBeep);
    ASSERT_EQ(beeps.size(), 2u);
    EXPECT_EQ(beeps[0].a, 0x30u);
}

TEST_F(Live, CaptureWhileIdleBecomesAHitWithTheApproachDirection) {
    Push(kCapture, CPoint3(10, 20, 30));
    Tick();
    const auto hits = Events(EventKind::kHit);
    ASSERT_EQ(hits.size(), 1u);
    ExpectPoint(hits[0].point, 10 * kMillimetreFactor, 20 * kMillimetreFactor,
                30 * kMillimetreFactor);
    // Push puts the second point 10 mm further along Z, so the difference (0, 0, 10) is scaled to
    // length one.
    ExpectPoint(hits[0].vector, 0, 0, 1);
    Tick();
    EXPECT_EQ(Events(EventKind::kHit).size(), 1u) << "a capture is reported once";
}

TEST_F(Live, CaptureWithEqualPointsPointsAlongZ) {
    // Push would add its 10 mm, so the harness is called directly. Equal points have a difference
    // of length zero, which gives no direction; +Z is the fallback.
    ASSERT_TRUE(harness().PushAndWait(kCapture, CPoint3(1, 1, 1), CPoint3(1, 1, 1)));
    Tick();
    const auto hits = Events(EventKind::kHit);
    ASSERT_EQ(hits.size(), 1u);
    ExpectPoint(hits[0].vector, 0, 0, 1);
}

// The same button gives two different events: the answer to the command that waits, or an unasked
// hit when none does. Each capture must go one way only.
TEST_F(Live, CaptureAnswersAWaitingHitCommandThenTheHostIsIdleAgain) {
    double a[3] = {0, 0, 0};
    driver().manual_hit(Cb(), a, a, harness().Tip());
    Push(kCapture, CPoint3(1, 2, 3));
    Tick();
    const auto results = Events(EventKind::kResult);
    ASSERT_EQ(results.size(), 1u);
    // The name shows that the answer went to the call-back that was handed over with the command.
    EXPECT_EQ(results[0].name, L"cb1");
    ASSERT_TRUE(results[0].hasPoint);
    ASSERT_TRUE(results[0].hasVector);
    ExpectPoint(results[0].point, kMillimetreFactor, 2 * kMillimetreFactor, 3 * kMillimetreFactor);
    EXPECT_DOUBLE_EQ(results[0].value, -9876.54);
    EXPECT_TRUE(Events(EventKind::kHit).empty());

    // The answer ended the wait, so this capture is reported as a hit and the number of results
    // stays at one.
    Push(kCapture, CPoint3(4, 5, 6));
    Tick();
    EXPECT_EQ(Events(EventKind::kHit).size(), 1u);
    EXPECT_EQ(Events(EventKind::kResult).size(), 1u);
}

// A capture is no substitute for the position sample that read_position waits for, and during a
// scan it is no hit either. It leaves no event of either kind.
TEST_F(Live, CaptureIsDroppedWhileAPositionOrAScanIsAwaited) {
    driver().read_position(Cb(), harness().Tip());
    Push(kCapture, CPoint3(1, 2, 3));
    Tick();
    double a[3] = {0, 0, 0};
    driver().begin_manual_scan(Cb(), a, a, harness().Tip());
    // Starting the scan also sets the interval of the driver's timer.
    EXPECT_EQ(harness().DriverTimer()->elapse, 100u);
    Push(kCapture, CPoint3(1, 2, 3));
    Tick();
    EXPECT_TRUE(Events(EventKind::kHit).empty());
    EXPECT_TRUE(Events(EventKind::kResult).empty());
}

// A short press leaves its point behind for the host's next position request. The answer is given
// inside read_position itself, which is why no sample or Tick comes between the call and the
// check.
TEST_F(Live, ReadPositionAfterAShortPressIsAnsweredAtOnceWithThePressPoint) {
    Press(300);
    ASSERT_EQ(Events(EventKind::kCommand).size(), 1u);
    driver().read_position(Cb(), harness().Tip());
    auto results = Events(EventKind::kResult);
    ASSERT_EQ(results.size(), 1u);
    ExpectPoint(results[0].point, kMillimetreFactor, 2 * kMillimetreFactor, 3 * kMillimetreFactor);
    // A position answer has no direction, unlike the answer to a hit command.
    EXPECT_FALSE(results[0].hasVector);

    // The hit is used up: the next request waits for the next sample.
    driver().read_position(Cb(), harness().Tip());
    EXPECT_EQ(Events(EventKind::kResult).size(), 1u);
    Push(kPosition, CPoint3(7, 8, 9));
    Tick();
    results = Events(EventKind::kResult);
    ASSERT_EQ(results.size(), 2u);
    ExpectPoint(results[1].point, 7 * kMillimetreFactor, 8 * kMillimetreFactor,
                9 * kMillimetreFactor);
    // Answered and back to idle: the next sample is a readout again.
    Push(kPosition, CPoint3(7, 8, 9));
    Tick();
    EXPECT_EQ(Events(EventKind::kResult).size(), 2u);
    // Three plain samples were read, but the one at (7, 8, 9) that answered the request did not
    // become a readout as well.
    EXPECT_EQ(Events(EventKind::kReadout).size(), 2u);  // the press's and this one
}

// A request without a call-back uses up the press point though there is nobody to tell. The second
// request shows it: with the point still kept, it would be answered at once, as after any short
// press.
TEST_F(Live, ReadPositionWithoutCallBackClearsThePendingHitAndNeverAnswers) {
    Press(300);
    driver().read_position(nullptr, nullptr);
    Push(kPosition, CPoint3(7, 8, 9));
    Tick();
    EXPECT_TRUE(Events(EventKind::kResult).empty());
    driver().read_position(Cb(), nullptr);
    EXPECT_TRUE(Events(EventKind::kResult).empty()) << "the pending hit was cleared";
}

// The timer passes on only the newest sample, here the one with x = 3, and a tick without a new
// sample repeats nothing. Tests that need every sample seen by the host must therefore tick after
// each.
TEST_F(Live, SeveralPositionSamplesBetweenTwoTicksGiveOneReadout) {
    Push(kPosition, CPoint3(1, 0, 0));
    Push(kPosition, CPoint3(2, 0, 0));
    Push(kPosition, CPoint3(3, 0, 0));
    Tick();
    const auto readouts = Events(EventKind::kReadout);
    ASSERT_EQ(readouts.size(), 1u);
    ExpectPoint(readouts[0].point, 3 * kMillimetreFactor, 0, 0);
    Tick();
    EXPECT_EQ(Events(EventKind::kReadout).size(), 1u);
}

TEST_F(Live, HostUnitsScaleTheArmPointFromTheNextSampleOn) {
    struct Case {
        qmxhost::Units units;
        double factor;
    };
    for (const Case c : {Case{qmxhost::Units::kMillimetres, kMillimetreFactor},
                         Case{qmxhost::Units::kInches, 0.03937007874015748}}) {
        qmxhost::ClearHostJournal();
        // The reader waits in its read meanwhile: the sample it reads next
        // already has the new units.
        qmxhost::SetUnits(c.units);
        Push(kPosition, CPoint3(254, -25.4, 100));
        Tick();
        const auto readouts = Events(EventKind::kReadout);
        ASSERT_EQ(readouts.size(), 1u);
        // In inches 254 mm becomes 10 and -25.4 mm becomes -1; in millimetres the values stay as
        // they are but for rounding.
        ExpectPoint(readouts[0].point, 254 * c.factor, -25.4 * c.factor, 100 * c.factor, 1e-12);
    }
}

TEST_F(Live, ArmSelectIsCalledOncePerChangeOfArmNumber) {
    // Once the reader is blocked in its read, the selection made at the start has been counted.
    // Without this wait it could still fall between the base count and the checks below.
    ASSERT_EQ(cms_wait_blocked_readers(1, 5000), 1);  // the first pass has selected
    int last = 0;
    const int atStart = cms_select_calls(&last);
    EXPECT_EQ(last, 1);  // the set-up's device KOVRA1
    qmxhost::SetDevice(L"KOVRA2");
    // Two samples under the new device add one call, so the arm is selected when its number
    // changes and not for each sample.
    Push(kPosition, CPoint3());
    Push(kPosition, CPoint3());
    EXPECT_EQ(cms_select_calls(&last), atStart + 1);
    EXPECT_EQ(last, 2);
    qmxhost::SetDevice(L"KOVRA1");
    Push(kPosition, CPoint3());
    EXPECT_EQ(cms_select_calls(&last), atStart + 2);
    EXPECT_EQ(last, 1);
    qmxhost::SetDevice(L"another arm");  // no number: nothing selected
    Push(kPosition, CPoint3());
    EXPECT_EQ(cms_select_calls(nullptr), atStart + 2);
}

// What a faulty arm library may hand over: NaN or infinity in a value the
// driver uses.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One bad value is enough to drop the whole sample, wherever it stands. Angles five and six are
// among the cases because the shank's direction is computed from them.
TEST_F(Live, SampleThatIsNotFiniteIsLoggedAndBecomesNothing) {
    struct Case {
        const char* what;
        CPoint3 point;
        CPoint3 pointExt;
        std::array<double, 7> angles;
    };
    const Case cases[] = {
        {"NaN in x", CPoint3(kNaN, 2, 3), CPoint3(1, 2, 13), {}},
        {"infinity in z", CPoint3(1, 2, kInf), CPoint3(1, 2, 13), {}},
        {"minus infinity in point_EXT", CPoint3(1, 2, 3), CPoint3(1, 2, -kInf), {}},
        {"infinite angle 5", CPoint3(1, 2, 3), CPoint3(1, 2, 13), {0, 0, 0, 0, kInf, 0, 0}},
        {"NaN in angle 6", CPoint3(1, 2, 3), CPoint3(1, 2, 13), {0, 0, 0, 0, 0, kNaN, 0}},
    };
    for (const Case& c : cases) {
        // A good sample would become a readout with the first status and a hit with the second, so
        // both ways to the host are tried.
        for (const int status : {kPosition, kCapture}) {
            SCOPED_TRACE(testing::Message() << c.what << ", status " << status);
            qmxhost::ClearHostJournal();
            // The log keeps growing over the cases, so only the text added from here on is
            // searched. Otherwise a message from an earlier case would satisfy this one.
            const std::size_t logBefore = harness().LogText().size();
            ASSERT_TRUE(harness().PushAndWait(status, c.point, c.pointExt, c.angles));
            Tick();
            EXPECT_TRUE(Events(EventKind::kReadout).empty());
            EXPECT_TRUE(Events(EventKind::kHit).empty());
            const std::string log = harness().LogText().substr(logBefore);
            EXPECT_NE(log.find("sample not finite, ignored: pnt="), std::string::npos) << log;
            // The line break in front ties the search to a line that begins with these words.
            EXPECT_EQ(log.find("\r\npoint="), std::string::npos) << log;
        }
    }
    // The next finite sample goes on as ever.
    Push(kCapture, CPoint3(1, 2, 3));
    Tick();
    EXPECT_EQ(Events(EventKind::kHit).size(), 1u);
}

// A garbage sample is ignored as a whole, its button bits included. A waiting request therefore
// stays open, and a release is noticed one sample later.
TEST_F(Live, GarbageFromTheArmIsNeitherAnAnswerNorAPressPoint) {
    driver().read_position(Cb(), harness().Tip());
    // Spoils the next sample pushed, so this (1, 2, 3) does not answer and the identical one after
    // it does.
    cms_garbage_samples(1);
    Push(kPosition, CPoint3(1, 2, 3));
    Tick();
    EXPECT_TRUE(Events(EventKind::kResult).empty());
    Push(kPosition, CPoint3(1, 2, 3));
    Tick();
    ASSERT_EQ(Events(EventKind::kResult).size(), 1u);
    ExpectPoint(Events(EventKind::kResult)[0].point, kMillimetreFactor, 2 * kMillimetreFactor,
                3 * kMillimetreFactor);

    // A release that comes with garbage is seen at the next finite sample.
    qmxhost::ClearHostJournal();
    // The press is seen here, but the release at (4, 5, 6) is lost with its sample. The button
    // counts as released at (7, 8, 9), and that becomes the press point. The clock has not moved,
    // so the press is short and read_position can answer from it.
    Push(kCommand, CPoint3(4, 5, 6));
    cms_garbage_samples(1);
    Push(kPosition, CPoint3(4, 5, 6));
    Tick();
    EXPECT_TRUE(Events(EventKind::kCommand).empty());
    Push(kPosition, CPoint3(7, 8, 9));
    Tick();
    ASSERT_EQ(Events(EventKind::kCommand).size(), 1u);
    driver().read_position(Cb(), harness().Tip());
    const auto results = Events(EventKind::kResult);
    ASSERT_EQ(results.size(), 1u);
    ExpectPoint(results[0].point, 7 * kMillimetreFactor, 8 * kMillimetreFactor,
                9 * kMillimetreFactor);
}

// The automatic trigger, against the host's nominal sphere of radius 10 mm
// about the origin: a hit is due when the tip comes within 0.5 mm of it.
class AutomaticTrigger : public Live {
protected:
    void SetUp() override {
        Live::SetUp();
        qmxhost::NominalFeature sphere;
        sphere.kind = qmxhost::NominalFeature::kSphere;
        sphere.radius = 10.0;
        ASSERT_TRUE(qmxhost::SetNominal(sphere));
    }
    // Samples can be answered by the automatic trigger only while a hit is awaited, so this comes
    // before the approach.
    void AwaitHit() {
        double a[3] = {0, 0, 0};
        driver().manual_hit(Cb(), a, a, harness().Tip());
    }
    // A sample well outside the sphere, then one touching it, with a tick
    // after each.
    void Approach(const std::array<double, 7>& angles = {}) {
        // 20 is 10 mm outside the sphere and 10.2 is 0.2 mm from it, within the 0.5 mm limit. The
        // tick between them is needed: without it the newer sample would replace the first, and
        // the host would never see the approach.
        Push(kPosition, CPoint3(0, 0, 20), angles);
        Tick();
        Push(kPosition, CPoint3(0, 0, 10.2), angles);
        Tick();
    }
};

// Differs from a capture in two ways: the vector is the shank's direction and not the approach,
// and the answer does not end the wait. The capture that follows is therefore a second result and
// not a hit.
TEST_F(AutomaticTrigger, TouchingTheNominalAnswersWithPointAndShankAndKeepsWaiting) {
    qmxhost::SetFeatureChain(Cb(), {{qmxhost::kFeatureSpherePoint, qmxhost::kFeatureMeasuring}});
    qmxhost::SetTriggerFlags(0, 1);
    AwaitHit();
    Approach();
    auto results = Events(EventKind::kResult);
    ASSERT_EQ(results.size(), 1u);
    ExpectPoint(results[0].point, 0, 0, 10.2 * kMillimetreFactor);
    ASSERT_TRUE(results[0].hasVector);
    ExpectPoint(results[0].vector, 0, 0, -1);  // angles 5 and 6 at 0
    // Still waiting for a hit: a capture answers too.
    Push(kCapture, CPoint3(0, 0, 10));
    Tick();
    EXPECT_EQ(Events(EventKind::kResult).size(), 2u);
}

TEST_F(AutomaticTrigger, ShankFollowsAnglesFiveAndSix) {
    qmxhost::SetFeatureChain(Cb(), {{qmxhost::kFeatureSpherePoint, qmxhost::kFeatureMeasuring}});
    qmxhost::SetTriggerFlags(0, 1);
    AwaitHit();
    // These are the fifth and sixth angles, in degrees. Both at 0 point the shank along -Z; both
    // at 90 turn it to -Y. Sines and cosines of 90 degrees are not exact in doubles, hence a
    // tolerance.
    Approach({0, 0, 0, 0, 90, 90, 0});
    const auto results = Events(EventKind::kResult);
    ASSERT_EQ(results.size(), 1u);
    ExpectPoint(results[0].vector, 0, -1, 0, 1e-12);
}

// The reader keeps the vector of the last angles it saw: a change must
// still be seen.
TEST_F(AutomaticTrigger, ShankIsTakenAfreshWhenTheAnglesChange) {
    qmxhost::SetFeatureChain(Cb(), {{qmxhost::kFeatureSpherePoint, qmxhost::kFeatureMeasuring}});
    qmxhost::SetTriggerFlags(0, 1);
    // Gives the reader a first set of angles while no hit is awaited. The approach then comes with
    // all angles at 0, so a vector kept from here would show up as -Y where -Z is expected.
    Push(kPosition, CPoint3(0, 0, 30), {0, 0, 0, 0, 90, 90, 0});
    Tick();
    AwaitHit();
    Approach();
    const auto results = Events(EventKind::kResult);
    ASSERT_EQ(results.size(), 1u);
    ExpectPoint(results[0].vector, 0, 0, -1);
}

TEST_F(AutomaticTrigger, BothSetupFlagsOffReportNothingAndMoveThePreviousPointOn) {
    qmxhost::SetFeatureChain(Cb(), {{qmxhost::kFeatureSpherePoint, qmxhost::kFeatureMeasuring}});
    qmxhost::SetTriggerFlags(0, 0);
    AwaitHit();
    Approach();  // the host answers "trigger" for the touching sample
    EXPECT_TRUE(Events(EventKind::kResult).empty());
    // Unreported touches are not lost to the host: both samples of the approach arrive as plain
    // readouts.
    EXPECT_EQ(Events(EventKind::kReadout).size(), 2u);
    Push(kPosition, CPoint3(0, 0, 30));
    Tick();
    const qmxhost::TriggerCall call = qmxhost::LastTriggerCall();
    // The host is asked about each of the three samples, at 20, 10.2 and 30, even though both
    // flags are off and nothing may be reported.
    EXPECT_EQ(call.calls, 3);
    ExpectPoint(call.previous, 0, 0, 10.2 * kMillimetreFactor);  // the touching sample
}

// The counterpart of the test before. Here the touch at 10.2 was reported, so it does not become
// the previous point, and the call for 30 still gets 20.
TEST_F(AutomaticTrigger, AnAnsweredTriggerKeepsThePreviousPoint) {
    qmxhost::SetFeatureChain(Cb(), {{qmxhost::kFeatureSpherePoint, qmxhost::kFeatureMeasuring}});
    qmxhost::SetTriggerFlags(0, 1);
    AwaitHit();
    Approach();
    ASSERT_EQ(Events(EventKind::kResult).size(), 1u);
    Push(kPosition, CPoint3(0, 0, 30));
    Tick();
    const qmxhost::TriggerCall call = qmxhost::LastTriggerCall();
    ExpectPoint(call.point, 0, 0, 30 * kMillimetreFactor);
    ExpectPoint(call.previous, 0, 0, 20 * kMillimetreFactor);  // the sample before the touch
}

TEST_F(AutomaticTrigger, FeatureChainDecidesWhetherToTest) {
    // A chain lists pairs of feature type and state. The walk passes over features that are done
    // and looks at the first that is not: measuring allows the test, on hold refuses it. Point
    // types are the exception, as they trigger on hold too, given flag A or the option together
    // with the second flag.
    struct Case {
        std::vector<std::pair<int, int>> chain;
        int flagA;
        unsigned options;
        bool triggers;
    };
    const int done = qmxhost::kFeatureDone;
    const int measuring = qmxhost::kFeatureMeasuring;
    const int hold = qmxhost::kFeatureOnHold;
    const int plane = qmxhost::kFeaturePlane;
    const Case cases[] = {
        {{}, 1, 0, false},                    // no feature
        {{{plane, measuring}}, 0, 0, false},  // flags 0: nothing reported
        {{{plane, done}, {plane, done}, {plane, measuring}}, 1, 0, true},   // the chain's walk
        {{{plane, done}, {plane, hold}, {plane, measuring}}, 1, 0, false},  // stops at hold
        {{{plane, hold}}, 1, 0, false},
        {{{qmxhost::kFeatureSurfacePoint, hold}}, 1, 0, true},      // point types: flag A
        {{{qmxhost::kFeatureEdgePoint, hold}}, 0, 0x200000, true},  // point types: the option
        {{{plane, hold}}, 0, 0x200000, false},
    };
    for (const Case& c : cases) {
        // The call-back object serves all cases, so journal, chain, options and flags are set anew
        // each round and nothing carries over from the case before.
        qmxhost::ClearHostJournal();
        qmxhost::SetFeatureChain(Cb(), c.chain);
        Cb()->m_options = c.options;
        // The second flag is on only in the cases that set the option, so the others depend on
        // flag A alone.
        qmxhost::SetTriggerFlags(c.flagA, c.options != 0 ? 1 : 0);
        AwaitHit();
        Approach();
        EXPECT_EQ(Events(EventKind::kResult).size(), c.triggers ? 1u : 0u)
            << "case with " << c.chain.size() << " features, flag A " << c.flagA;
    }
}

TEST_F(AutomaticTrigger, BeepsAskedForAreSilencedByStopProbe) {
    qmxhost::SetFeatureChain(Cb(), {{qmxhost::kFeatureSpherePoint, qmxhost::kFeatureMeasuring}});
    qmxhost::SetTriggerFlags(0, 1);
    AwaitHit();
    Push(kPosition, CPoint3(0, 0, 15));  // 5 mm off: the host asks for beeps
    Tick();
    platform::AdvanceManualClock(1100);
    // The beep comes from the tick itself once enough time has passed; no new sample is needed.
    Tick();
    const auto beeps = harness().Output().Events(platform::RecordedOutput::kBeep);
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0].a, 1000u);
    EXPECT_EQ(beeps[0].b, 50u);
    // The clock has not moved since the last beep, so this tick must stay silent.
    Tick();
    EXPECT_EQ(harness().Output().Events(platform::RecordedOutput::kBeep).size(), 1u)
        << "at most one beep per interval";

    // The same advance that led to a beep above now leads to none, so the request for beeps is
    // gone and not merely delayed.
    driver().stop_probe();
    platform::AdvanceManualClock(1100);
    Tick();
    Tick();
    EXPECT_EQ(harness().Output().Events(platform::RecordedOutput::kBeep).size(), 1u);
}

// Mouse mode: the arm drives the pointer; the host hears nothing meanwhile.
class MouseMode : public Live {
protected:
    std::vector<platform::RecordedOutput> Mouse() {
        return harness().Output().Events(platform::RecordedOutput::kMouse);
    }
    // Mouse mode begins with a capture while the command button is already down, hence two samples
    // in this order. Both buttons are still held afterwards, so a test's next sample decides which
    // are released. Whatever the entry itself sent is cleared.
    void Enter() {
        Push(kCommand, CPoint3());
        Push(kBoth, CPoint3());
        harness().Output().Clear();
    }
};

TEST_F(MouseMode, CaptureWhileCommandHeldEntersAndTheReleaseIsSwallowed) {
    qmxhost::SetMouse(0, 100);
    Enter();
    Push(kPosition, CPoint3());  // the command button's release
    auto mouse = Mouse();
    ASSERT_EQ(mouse.size(), 1u);
    // A bare move without a left-up: the button went down before mouse mode began, so its release
    // must not end a click that never started.
    EXPECT_EQ(mouse[0].a, static_cast<DWORD>(MOUSEEVENTF_MOVE));
    Tick();
    EXPECT_TRUE(harness().Journal().empty()) << "no host call in mouse mode";
    EXPECT_TRUE(Events(EventKind::kCommand).empty());
}

TEST_F(MouseMode, ButtonsBecomeClicksAndMotionAcrossTheShankMovesThePointer) {
    // The second value is the speed in pointer steps per millimetre. The first, at 0, does not let
    // a button press leave the mode.
    qmxhost::SetMouse(0, 100);
    Enter();
    Push(kCapture, CPoint3());            // right click, in one event
    Push(kCommand, CPoint3());            // left down ...
    Push(kPosition, CPoint3(0.5, 0, 0));  // ... left up, and a move along X
    Push(kPosition, CPoint3(0.5, 0.5, 0));
    Push(kPosition, CPoint3(0.5, 0.5, 3));  // along the shank: no motion
    const auto mouse = Mouse();
    ASSERT_EQ(mouse.size(), 5u);
    EXPECT_EQ(mouse[0].a,
              static_cast<DWORD>(MOUSEEVENTF_MOVE | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP));
    EXPECT_EQ(mouse[1].a, static_cast<DWORD>(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN));
    EXPECT_EQ(mouse[2].a, static_cast<DWORD>(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP));
    // 0.5 mm times the speed of 100. Each move counts from the sample before, so the next event
    // has dx 0 although x is still 0.5.
    EXPECT_EQ(mouse[2].dx, 50);
    EXPECT_EQ(mouse[2].dy, 0);
    EXPECT_EQ(mouse[3].dx, 0);
    // Negative because the arm's +Y moves the pointer up, while mouse movement counts downwards as
    // positive.
    EXPECT_EQ(mouse[3].dy, -50);
    // With all angles at 0 the shank lies along Z, so the 3 mm in Z have no part across it.
    EXPECT_EQ(mouse[4].dx, 0);
    EXPECT_EQ(mouse[4].dy, 0);
}

TEST_F(MouseMode, ButtonPressLeavesWhenTheHostAllowsIt) {
    qmxhost::SetMouse(1, 100);
    Enter();
    // Releases the command button held since Enter, so that the next sample with it is a fresh
    // press.
    Push(kPosition, CPoint3());
    harness().Output().Clear();
    Push(kCommand, CPoint3());
    auto mouse = Mouse();
    ASSERT_EQ(mouse.size(), 1u);
    // The press that leaves the mode sends no left-down; otherwise the button would stay pressed
    // on the desktop with no release to follow.
    EXPECT_EQ(mouse[0].a, static_cast<DWORD>(MOUSEEVENTF_MOVE));
    Push(kPosition, CPoint3(1, 2, 3));  // the release is swallowed
    // The arm has moved, yet no mouse event was added: the sample went to the host as a readout
    // instead.
    EXPECT_EQ(Mouse().size(), 1u);
    Tick();
    EXPECT_TRUE(Events(EventKind::kCommand).empty());
    const auto readouts = Events(EventKind::kReadout);
    ASSERT_EQ(readouts.size(), 1u);
    ExpectPoint(readouts[0].point, kMillimetreFactor, 2 * kMillimetreFactor, 3 * kMillimetreFactor);
}

TEST_F(MouseMode, GarbageFromTheArmMovesNothing) {
    qmxhost::SetMouse(0, 100);
    Enter();
    cms_garbage_samples(1);
    Push(kPosition, CPoint3(0.5, 0, 0));
    // Even an unmoved sample sends a bare move in this mode, so an empty list means the sample was
    // dropped whole.
    EXPECT_TRUE(Mouse().empty());
    Push(kPosition, CPoint3(0.5, 0, 0));
    EXPECT_EQ(Mouse().size(), 1u);
}

TEST_F(MouseMode, SpeedOutsideTheHostsRangeTakesTheTrackingSpeed) {
    // The fixture has already started the driver, so it is closed and started again with the new
    // value in place.
    WriteRegString(L"KOVRA", L"TrackingSpeed", L"120", false);
    harness().CloseDriver();
    ASSERT_EQ(driver().initialize(), 0);
    qmxhost::SetMouse(0, 30);
    Enter();
    // Releases the button and fixes the starting position, so that the next event holds the 0.5 mm
    // move alone.
    Push(kPosition, CPoint3());
    harness().Output().Clear();
    Push(kPosition, CPoint3(0.5, 0, 0));
    EXPECT_EQ(harness().Machine()->m_mouseSpeed.load(), 120);
    const auto mouse = Mouse();
    ASSERT_EQ(mouse.size(), 1u);
    // 0.5 mm times 120 gives 60; the host's own 30 would have given 15.
    EXPECT_EQ(mouse[0].dx, 60);
}

}  // namespace
