// Test main of the setup suites: one QApplication for the process, on Qt's
// offscreen platform unless another is asked for. It lives on main's stack,
// so that it is gone before the host's static objects (the terminal's window
// among them) are destroyed.

#include <gtest/gtest.h>

#include <QApplication>

// Qt's raster painting spreads large fills over Qt's own thread pool and
// waits for them with futex-based semaphores, which ThreadSanitizer cannot
// see (Qt is not built with it): every painted window then yields reports
// about memory that Qt allocates on one of its threads and frees on another.
// Calls from libraries that were not instrumented are left out of the
// reports; the suites' own code is checked as before. Read by the
// ThreadSanitizer run-time only.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}

int main(int argc, char** argv) {
    // Test discovery runs the program without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery, at build time) needs no
    // application, and so no platform to warn about the session it lacks.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
