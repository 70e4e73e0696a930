// The mouse step on its own, in the test's process.

#include <gtest/gtest.h>

#include <limits>

#include "kovra/driver/driver_state.h"
#include "kovra/driver/mouse.h"
#include "kovra/settings/settings.h"
#include "platform/sinks.h"

namespace {

// Calls the mouse step directly, without arm, reader thread or host, and reads what it sends from
// a recorder installed as the output sink. The step works on globals, so SetUp resets the speed
// and the last point, which each call measures its motion from, before every test. The sink is
// removed in TearDown because the recorder dies with the fixture.
class MouseStepAlone : public ::testing::Test {
protected:
    void SetUp() override {
        platform::InstallOutputSink(&recorder_);
        driver_machine = nullptr;  // no host machine: the tracking speed is used
        TrackingSpeed = 200;
        mouse_last_point = CPoint3();
    }
    void TearDown() override { platform::InstallOutputSink(nullptr); }
    platform::Recorder recorder_;
};

TEST_F(MouseStepAlone, FirstStepMovesByTheWholePointFromTheOrigin) {
    MouseStep(CPoint3(0.25, 0, 0), CPoint3(0, 0, -1));
    const auto events = recorder_.Events();
    ASSERT_EQ(events.size(), 1u);
    // The last point is the origin, so 0.25 mm * 200 = 50 counts.
    EXPECT_EQ(events[0].dx, 50);
    EXPECT_EQ(events[0].a, static_cast<DWORD>(MOUSEEVENTF_MOVE));
}

TEST_F(MouseStepAlone, CountsTooLargeForAnIntSaturate) {
    MouseStep(CPoint3(1e12, -1e12, 0), CPoint3(0, 0, -1));
    const auto events = recorder_.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dx, std::numeric_limits<LONG>::max());
    EXPECT_EQ(events[0].dy, std::numeric_limits<LONG>::max());
    MouseStep(CPoint3(-1e12, 1e12, 0), CPoint3(0, 0, -1));
    // The step runs from the previous call's point, 1e12 to -1e12.
    EXPECT_EQ(recorder_.Events()[1].dx, std::numeric_limits<LONG>::min());
}

TEST_F(MouseStepAlone, NotANumberDoesNotMoveThePointer) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MouseStep(CPoint3(nan, nan, nan), CPoint3(0, 0, -1));
    const auto events = recorder_.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dx, 0);
    EXPECT_EQ(events[0].dy, 0);
}

}  // namespace
