// Test main for suites that need the real widgets: one QApplication for the
// process, on Qt's offscreen platform unless another is asked for.

#include <gtest/gtest.h>

#include <QApplication>

#if defined(__SANITIZE_THREAD__)
// Qt is not built with ThreadSanitizer. Its raster engine fills large areas
// on pooled threads of its own, synchronised in ways the sanitizer cannot
// see; so the memory and thread calls made from Qt's code are not checked.
// Every access made by our own (instrumented) code still is.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif

int main(int argc, char** argv) {
    // Test discovery runs the program without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery, at build time) needs no
    // application, and so no platform to warn about the session it lacks.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
