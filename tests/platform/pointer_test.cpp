// The real pointer backend: XTest moves and clicks on a display. Runs only
// where DISPLAY is set (CI runs it under Xvfb).

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sinks.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xlib.h>

namespace {

// The pointer as the server reports it, through a connection of the test's own.
class Display11 {
public:
    // A null name makes Xlib use DISPLAY. The result is null on failure, so Open() has to be
    // checked before the methods that talk to the server are called.
    Display11() : display_(XOpenDisplay(nullptr)) {
        if (display_ != nullptr) {
            XGetPointerControl(display_, &numerator_, &denominator_, &threshold_);
        }
    }
    ~Display11() {
        if (display_ == nullptr) return;
        // These settings belong to the server and outlast the connection, so the values read in
        // the constructor are put back before closing.
        XChangePointerControl(display_, True, True, numerator_, denominator_, threshold_);
        XCloseDisplay(display_);
    }
    // A copy would close the same connection twice.
    Display11(const Display11&) = delete;
    Display11& operator=(const Display11&) = delete;

    bool Open() const { return display_ != nullptr; }

    // Needs an open display. The position is relative to the root window, and the mask holds the
    // pressed buttons along with the modifier keys.
    void Position(int& x, int& y, unsigned& mask) const {
        Window root = 0;
        Window child = 0;
        int windowX = 0;
        int windowY = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &windowX,
                      &windowY, &mask);
    }

    void Warp(int x, int y) const {
        XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
        // Waits until the server has handled the request. The pointer backend may use another
        // connection, and without this its move could arrive before the warp.
        XSync(display_, False);
    }

    // Plain one-to-one motion, so that counts map to pixels.
    void NoAcceleration() const {
        XChangePointerControl(display_, True, True, 1, 1, 0);
        XSync(display_, False);
    }

private:
    Display* display_;
    int numerator_ = 1;
    int denominator_ = 1;
    int threshold_ = 0;
};

// A missing display skips the test, but a display that opens without a usable backend fails it.
TEST(PointerBackend, RelativeMoveAndButtonsReachTheDisplay) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
    Display11 display;
    if (!display.Open()) GTEST_SKIP() << "the display cannot be opened";
    ASSERT_TRUE(platform::PointerBackendAvailable()) << "display without XTest";

    display.NoAcceleration();
    display.Warp(100, 100);
    // From (100, 100) this gives 100 + 25 = 125 and 100 - 40 = 60; y grows downwards, so a
    // negative count moves up.
    mouse_event(MOUSEEVENTF_MOVE, 25, -40, 0, 0);
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    display.Position(x, y, mask);
    EXPECT_EQ(x, 125);
    EXPECT_EQ(y, 60);

    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    display.Position(x, y, mask);
    EXPECT_NE(mask & Button1Mask, 0u);
    // One call carries both flags, and both changes have to show in the next mask.
    mouse_event(MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0);
    display.Position(x, y, mask);
    EXPECT_EQ(mask & Button1Mask, 0u);
    EXPECT_NE(mask & Button3Mask, 0u);
    // Released again so that the button does not stay pressed on the server after the test.
    mouse_event(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
    display.Position(x, y, mask);
    EXPECT_EQ(mask & Button3Mask, 0u);
}

TEST(PointerBackend, InstalledSinkTakesCallsInsteadOfTheDisplay) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
    Display11 display;
    if (!display.Open()) GTEST_SKIP() << "the display cannot be opened";
    display.Warp(50, 50);
    platform::Recorder recorder;
    platform::InstallOutputSink(&recorder);
    mouse_event(MOUSEEVENTF_MOVE, 10, 10, 0, 0);
    // Taken out before recorder goes out of scope, since the sink was installed by address. The
    // pointer still at 50 and one recorded event show that the call went to the sink alone; 60
    // would mean it reached the display.
    platform::InstallOutputSink(nullptr);
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    display.Position(x, y, mask);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(recorder.Events().size(), 1u);
}

}  // namespace
