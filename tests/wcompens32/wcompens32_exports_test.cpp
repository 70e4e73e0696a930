// Both libraries as a caller loads them: by file, the three exports looked up
// by name, each library with its own form of InitCompens.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "outside/wcompens32/wcompens32.h"
#include "tests/wcompens32/wcompens32_files.h"

namespace {

using wcompens_test::TempFolder;

// Opens one library by path and looks up its exports. A failed load leaves handle and the three
// pointers null for the fixture to report. Copying is deleted because two copies would each call
// dlclose on the same handle.
struct Library {
    // RTLD_LOCAL keeps each library's symbols to itself, which matters because both export the
    // same three names.
    explicit Library(const char* file) : handle(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
        if (handle == nullptr) return;
        init = dlsym(handle, "InitCompens");
        setMode = reinterpret_cast<WCOMPENS32_SET_MODE>(dlsym(handle, "SetCompensMode"));
        compensa = reinterpret_cast<WCOMPENS32_COMPENSA>(dlsym(handle, "COMPENSA"));
    }
    ~Library() {
        if (handle != nullptr) dlclose(handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* handle;
    // Kept untyped because the two libraries take different arguments; InitOlder and InitNewer
    // each cast it to the matching form, and a call through the other form would be undefined.
    void* init = nullptr;
    WCOMPENS32_SET_MODE setMode = nullptr;
    WCOMPENS32_COMPENSA compensa = nullptr;
};

class Wcompens32Exports : public ::testing::Test {
protected:
    Library older{WCOMPENS32_OLDER_FILE};
    Library newer{WCOMPENS32_NEWER_FILE};
    TempFolder folder;

    void SetUp() override {
        ASSERT_NE(older.handle, nullptr) << dlerror();
        ASSERT_NE(newer.handle, nullptr) << dlerror();
        ASSERT_NE(older.init, nullptr);
        ASSERT_NE(older.setMode, nullptr);
        ASSERT_NE(older.compensa, nullptr);
        ASSERT_NE(newer.init, nullptr);
        ASSERT_NE(newer.setMode, nullptr);
        ASSERT_NE(newer.compensa, nullptr);
    }

    int InitOlder(const char* file, int arm) {
        return reinterpret_cast<WCOMPENS32_INIT_OLDER>(older.init)(file, arm);
    }
    int InitNewer(const char* file, int arm) {
        return reinterpret_cast<WCOMPENS32_INIT_NEWER>(newer.init)(nullptr, file, arm);
    }
};

TEST_F(Wcompens32Exports, EachFormLoadsTheArmItIsGiven) {
    const std::string file = folder.Write("arms.txt", wcompens_test::kTwoArms);
    ASSERT_EQ(InitOlder(file.c_str(), 1), 0);
    ASSERT_EQ(InitNewer(file.c_str(), 2), 0);
    double probe[3] = {0.0, 0.0, 0.0};
    double a[3] = {0.0, 0.0, 0.0};
    double b[3] = {0.0, 0.0, 0.0};
    EXPECT_EQ(older.compensa(0, probe, a), 0);
    EXPECT_EQ(newer.compensa(0, probe, b), 0);
    EXPECT_DOUBLE_EQ(a[2], -0.030);  // arm 1's offset taken off
    EXPECT_DOUBLE_EQ(b[2], 0.300);   // arm 2's, in the other library's own state
    // A first argument of 1 undoes the correction: 0.300 plus arm 2's offset of -0.300 is 0, to
    // within rounding.
    EXPECT_EQ(newer.compensa(1, probe, b), 0);
    EXPECT_NEAR(b[2], 0.0, 1e-15);
}

// The first calls expect a library that holds no arm yet, so nothing may carry an initialised
// state over from another test in the same process.
TEST_F(Wcompens32Exports, NothingWorksBeforeASuccessfulInit) {
    double probe[3] = {0.0, 0.0, 0.0};
    double p[3] = {1.0, 2.0, 3.0};
    EXPECT_EQ(newer.setMode(1, nullptr), -1);
    EXPECT_EQ(newer.compensa(0, probe, p), -1);
    EXPECT_EQ(p[0], 1.0);

    const std::string file = folder.Write("arms.txt", wcompens_test::kTwoArms);
    ASSERT_EQ(InitNewer(file.c_str(), 1), 0);
    // The file has arms 1 and 2 only. Asking for arm 5 fails and also drops arm 1, which the line
    // before had loaded.
    EXPECT_EQ(InitNewer(file.c_str(), 5), -3);
    EXPECT_EQ(newer.compensa(0, probe, p), -1) << "a failed InitCompens leaves nothing loaded";
    EXPECT_EQ(p[0], 1.0);
}

TEST_F(Wcompens32Exports, InitReportsMissingAndBadFiles) {
    // A null, empty or nonexistent path gives -1, a file without the header line gives -2, and an
    // arm the file lacks gives -3.
    EXPECT_EQ(InitOlder(nullptr, 1), -1);
    EXPECT_EQ(InitOlder("", 1), -1);
    EXPECT_EQ(InitOlder((folder.Path() / "none.txt").c_str(), 1), -1);
    EXPECT_EQ(InitNewer(folder.Write("bad.txt", "ARM 1\n").c_str(), 1), -2);
    EXPECT_EQ(InitNewer(folder.Write("arms.txt", wcompens_test::kTwoArms).c_str(), 0), -3);
}

TEST_F(Wcompens32Exports, SetCompensModeChecksItsArgumentsAndKeepsTheOldMode) {
    const std::string file = folder.Write("arms.txt", wcompens_test::kTwoArms);
    ASSERT_EQ(InitNewer(file.c_str(), 1), 0);
    double extra[3] = {1.0, 0.0, 0.0};
    ASSERT_EQ(newer.setMode(2, extra), 0);
    EXPECT_EQ(newer.setMode(3, nullptr), -2);
    double bad[3] = {0.0, std::numeric_limits<double>::quiet_NaN(), 0.0};
    EXPECT_EQ(newer.setMode(1, bad), -3);

    double probe[3] = {0.0, 0.0, 0.0};
    double p[3] = {0.0, 0.0, 0.0};
    ASSERT_EQ(newer.compensa(0, probe, p), 0);
    // Mode 2 takes off arm 1's 0.010 and the extra 1.0, so 0 becomes -1.010; either rejected
    // setMode call taking effect would change this.
    EXPECT_DOUBLE_EQ(p[0], -1.010) << "mode 2 with the extra offset still in force";
    EXPECT_EQ(newer.compensa(0, probe, nullptr), -3);
    EXPECT_EQ(newer.compensa(7, probe, p), -2);

    ASSERT_EQ(newer.setMode(0, nullptr), 0);
    double q[3] = {5.0, 6.0, 7.0};
    // With mode 0 a null probe is accepted and the point stays as it was.
    ASSERT_EQ(newer.compensa(0, nullptr, q), 0);
    EXPECT_EQ(q[0], 5.0);
}

}  // namespace
