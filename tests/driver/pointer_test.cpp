// Mouse mode on a real display: the arm moves the system pointer. Runs only
// where DISPLAY is set (CI runs it under Xvfb).

#include <gtest/gtest.h>

#include <cstdlib>

#include "kovra/host/cms.h"
#include "platform/clock.h"
#include "platform/sinks.h"
#include "support/driver_harness.h"

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>

namespace {

using kovra_test::DriverTest;

class PointerOnDisplay : public DriverTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
        DriverTest::SetUp();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        XGetPointerControl(display_, &numerator_, &denominator_, &threshold_);
        // One count, one pixel.
        XChangePointerControl(display_, True, True, 1, 1, 0);
        XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, 400, 300);
        XSync(display_, False);
        ASSERT_TRUE(platform::PointerBackendAvailable());
        platform::InstallOutputSink(nullptr);  // the real pointer, not the recorder
    }
    void TearDown() override {
        if (display_ != nullptr) {
            XChangePointerControl(display_, True, True, numerator_, denominator_, threshold_);
            XCloseDisplay(display_);
            DriverTest::TearDown();
        }
    }

    void Pointer(int& x, int& y) {
        Window root = 0;
        Window child = 0;
        int wx = 0;
        int wy = 0;
        unsigned mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy,
                      &mask);
    }

    Display* display_ = nullptr;
    int numerator_ = 1;
    int denominator_ = 1;
    int threshold_ = 0;
};

TEST_F(PointerOnDisplay, MouseModeMovesTheSystemPointerByTheExpectedCounts) {
    ASSERT_EQ(driver().initialize(), 0);
    qmxhost::SetMouse(0, 100);
    const int command = kArmPositionAvailable | kArmCommandButton;
    const int both = command | kArmCaptureButton;
    ASSERT_TRUE(harness().PushAndWait(command, CPoint3(), CPoint3()));
    ASSERT_TRUE(harness().PushAndWait(both, CPoint3(), CPoint3()));  // mouse mode
    ASSERT_TRUE(harness().PushAndWait(kArmPositionAvailable, CPoint3(), CPoint3()));

    int x0 = 0;
    int y0 = 0;
    Pointer(x0, y0);
    // Shank along -Z: +0.5 mm along X is 50 counts right, +0.5 along Y 50 up.
    ASSERT_TRUE(harness().PushAndWait(kArmPositionAvailable, CPoint3(0.5, 0, 0), CPoint3()));
    ASSERT_TRUE(harness().PushAndWait(kArmPositionAvailable, CPoint3(0.5, 0.5, 0), CPoint3()));
    XSync(display_, False);
    int x1 = 0;
    int y1 = 0;
    Pointer(x1, y1);
    EXPECT_EQ(x1 - x0, 50);
    EXPECT_EQ(y1 - y0, -50);
}

}  // namespace
