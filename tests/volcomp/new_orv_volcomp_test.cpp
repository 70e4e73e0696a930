/*
 * Tests the compensation method that passes points through a wcompens32 library. The fixture
 * creates the host, writes a settings file with a different offset for each arm, and supplies
 * Load, which configures a method and keeps its result in loadResult. The tests then look at four
 * outputs: the load result with IsValid, the message boxes in the host journal, the debug log
 * lines, and the corrected points. The host, its journal and the library names outlive a single
 * method object, so SetUp and TearDown put them in a known state around every test.
 */
#include "kovra/volcomp/orv/new_orv_volcomp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kovra/host/host.h"
#include "kovra/host/string_ids.h"
#include "outside/qmxhost/host_control.h"
#include "platform/module.h"
#include "tests/volcomp/orv_files.h"
#include "tests/volcomp/orv_log.h"

namespace {

using orv_test::Wide;
namespace fs = std::filesystem;

constexpr double kTolerance = 1e-12;  // mm

// Arm 1 and arm 2 have different offsets, so a correction shows which arm's
// section the library loaded (the file's OFFSET is taken off from the machine).
constexpr const char* kTwoArms =
    "WCOMPENS32 1\n"
    "ARM 1\n"
    "OFFSET 0.010 0.020 0.030\n"
    "ARM 2\n"
    "OFFSET -0.100 -0.200 -0.300\n";

// The defaults select the newer library, arm 1 and mode 1 with no offset, so a test sets just the
// values it is about.
struct Settings {
    int usingOldWcompens32 = 0;
    int arm2CompMode = 0;
    int wCompensMode = 1;
    CPoint3 volOffset;
};

class NewOrvMethod : public ::testing::Test {
protected:
    // The host has to exist before Load asks for its machine and part program. The journal is
    // cleared so that box counts start from zero. The temporary stream closes at the end of its
    // statement, so the settings are on disk before a test loads them.
    void SetUp() override {
        qmxhost::CreateHost();
        qmxhost::ClearHostJournal();
        std::ofstream(dataFile) << kTwoArms;
    }
    void TearDown() override {
        // The names are set through a static call, not on one method, so a test that changes them
        // would otherwise affect the tests after it.
        NewOrvVolcomp::SetLibraryNamesForTest(L"", L"");
        qmxhost::DestroyHost();
    }

    // A method set up as the factory does, loaded with fileName.
    std::unique_ptr<NewOrvVolcomp> Load(const Settings& s, const fs::path& fileName) {
        auto method = std::make_unique<NewOrvVolcomp>();
        method->SetParameters(qmxhost::HostMachine(), qmxhost::HostPartProgram(),
                              s.usingOldWcompens32, 0, 0, s.wCompensMode, s.volOffset);
        // The result is stored rather than asserted, and the method is returned even after a
        // failed load, so that failure tests can still question it. The wide string lives just
        // until this call ends.
        loadResult = method->LoadCompensation(Wide(fileName).c_str(), s.arm2CompMode);
        return method;
    }

    // Builds the whole text expected in a box: the host's failure string, then the detail lines.
    // Wide takes a path, so tail is converted to one implicitly on the way.
    static std::wstring Text(const char* tail) {
        return LoadHostString(IDS_KOVRA_VOLCOMP_FAILED) + Wide(tail);
    }

    // Must stay declared before dataFile, whose initialiser calls it; members are initialised in
    // declaration order.
    orv_test::TempFolder folder;
    fs::path dataFile = folder.File("wcompens.txt");
    int loadResult = 0;
};

TEST_F(NewOrvMethod, SettingsChooseTheLibraryGenerationAndTheArm) {
    struct Case {
        int old;
        int arm2;
        double zOffset;  // of the arm the library must have loaded
    };
    // Both generations are run with both arms, so a mix-up of the two settings would show as the
    // wrong offset.
    for (const Case& c :
         {Case{0, 0, 0.030}, Case{0, 1, -0.300}, Case{1, 0, 0.030}, Case{1, 1, -0.300}}) {
        SCOPED_TRACE(testing::Message() << "old " << c.old << " arm2 " << c.arm2);
        Settings s;
        s.usingOldWcompens32 = c.old;
        s.arm2CompMode = c.arm2;
        auto method = Load(s, dataFile);
        ASSERT_EQ(loadResult, 0);
        EXPECT_EQ(method->IsValid(), 1);
        CPoint3 point(0.0, 0.0, 100.0);
        // The same point is input and output, so correcting in place is covered too. From 100, arm
        // 1 gives 100 - 0.030 = 99.970 and arm 2 gives 100 + 0.300 = 100.300.
        method->CompensateFromCMM(CPoint3(), &point, &point);
        EXPECT_NEAR(point.z, 100.0 - c.zOffset, kTolerance);
    }
    EXPECT_TRUE(orv_test::MessageBoxes().empty());
}

// Two loads share one log, and each writes a block of five lines: library, entry addresses, file
// and arm, InitCompens, SetCompensMode. The offsets from loaded depend on that block length, so a
// new log line in the load shifts every index after it.
TEST_F(NewOrvMethod, LoadingLogsTheLibraryTheFormAndEveryResult) {
    orv_test::LogCapture log(folder.File("log.txt"));
    ASSERT_TRUE(log.Opened());
    Settings newer;
    auto first = Load(newer, dataFile);
    Settings older;
    older.usingOldWcompens32 = 1;
    older.arm2CompMode = 1;
    auto second = Load(older, dataFile);
    const std::vector<std::string> lines = log.CloseAndRead();

    const std::string name = dataFile.string();
    const int loaded =
        orv_test::FindLine(lines, "CMM=KOVRA loaded new orv comp dll (wcompens32_2.dll)");
    ASSERT_GE(loaded, 0);
    // Guards the indexing below, which reaches loaded + 9.
    ASSERT_GE(lines.size(), static_cast<std::size_t>(loaded) + 10);
    EXPECT_EQ(lines[loaded],
              "CMM=KOVRA loaded new orv comp dll (wcompens32_2.dll), looking for subs in dll");
    // Addresses differ between runs, so only the start of the line is compared. An entry that was
    // not found would print as zero followed by a space.
    EXPECT_EQ(lines[loaded + 1].rfind("CMM=KOVRA Subroutine addresses Initcompens=", 0), 0u);
    EXPECT_EQ(lines[loaded + 1].find("=0 "), std::string::npos) << "every entry was found";
    EXPECT_EQ(lines[loaded + 2],
              "CMM=KOVRA ORV WCOMPENS32 compensation file name=" + name + " , Arm number=1");
    EXPECT_EQ(lines[loaded + 3], "CMM=KOVRA ORV InitCompens (newer format) results=0");
    EXPECT_EQ(lines[loaded + 4], "CMM=KOVRA ORV SetCompensMode  WCompensMode=1  results=0");
    EXPECT_EQ(lines[loaded + 5],
              "CMM=KOVRA loaded new orv comp dll (wcompens32.dll), looking for subs in dll");
    // Index 6, where the second block has its address line, is passed over. arm2CompMode 1 is
    // logged as arm 2, as 0 was logged as arm 1 above.
    EXPECT_EQ(lines[loaded + 7],
              "CMM=KOVRA ORV WCOMPENS32 compensation file name=" + name + " , Arm number=2");
    EXPECT_EQ(lines[loaded + 8], "CMM=KOVRA ORV InitCompens (older format) results=0");
    EXPECT_EQ(lines[loaded + 9], "CMM=KOVRA ORV SetCompensMode  WCompensMode=1  results=0");
}

TEST_F(NewOrvMethod, InitCompensBelowZeroShowsItsResultAndSkipsTheMode) {
    orv_test::LogCapture log(folder.File("log.txt"));
    // No file of this name is written, so InitCompens itself reports the failure and its -1
    // becomes the load result.
    auto method = Load(Settings{}, folder.File("none.txt"));
    const std::vector<std::string> lines = log.CloseAndRead();

    EXPECT_EQ(loadResult, -1);
    EXPECT_EQ(method->IsValid(), 0);
    const auto boxes = orv_test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text("\nInitCompens return=-1"));
    EXPECT_GE(orv_test::FindLine(lines, "CMM=KOVRA ORV InitCompens (newer format) results=-1"), 0);
    // FindLine gives -1 when no line has the prefix: the mode must not be set after a failed
    // InitCompens.
    EXPECT_EQ(orv_test::FindLine(lines, "CMM=KOVRA ORV SetCompensMode"), -1);
}

TEST_F(NewOrvMethod, SetCompensModeBelowZeroShowsBothResults) {
    Settings s;
    s.wCompensMode = 9;  // no such mode in the library
    auto method = Load(s, dataFile);
    // InitCompens succeeds with 0 here, so the load result comes from the second call, and the box
    // has to list both.
    EXPECT_EQ(loadResult, -2);
    EXPECT_EQ(method->IsValid(), 0);
    const auto boxes = orv_test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].code, -1) << "the text form";
    EXPECT_EQ(boxes[0].text, Text("\nInitCompens return=0\nSetCompensMode return=-2"));
}

TEST_F(NewOrvMethod, LibraryWithoutSetCompensModeListsOnlyThatNameAndNeverInitialises) {
    // Both names are replaced, so the outcome does not depend on which generation the settings
    // pick.
    NewOrvVolcomp::SetLibraryNamesForTest(L"wcompens32_no_mode.dll", L"wcompens32_no_mode.dll");
    auto method = Load(Settings{}, dataFile);
    EXPECT_EQ(loadResult, -1);
    EXPECT_EQ(method->IsValid(), 0);
    const auto boxes = orv_test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text("\nGetProcAddress failed for SetCompensMode"));

    // Asks the test library for its own count of InitCompens calls. It must be 0, because a
    // library lacking one entry has to be rejected before any entry is used. The cast must match
    // the exported function's signature.
    HMODULE library = LoadLibraryW(L"wcompens32_no_mode.dll");
    ASSERT_NE(library, nullptr);
    auto initCalls = reinterpret_cast<int (*)()>(GetProcAddress(library, "WcompensTestInitCalls"));
    ASSERT_NE(initCalls, nullptr);
    EXPECT_EQ(initCalls(), 0);
}

TEST_F(NewOrvMethod, LibraryThatCannotBeLoadedLogsTheSystemTextAndShowsOneMessageBox) {
    // With usingOldWcompens32 at 0 the second name is the one loaded, as the expected log line and
    // box show.
    NewOrvVolcomp::SetLibraryNamesForTest(L"", L"wcompens32_not_installed.dll");
    orv_test::LogCapture log(folder.File("log.txt"));
    auto method = Load(Settings{}, dataFile);
    const std::vector<std::string> lines = log.CloseAndRead();

    EXPECT_EQ(loadResult, -1);
    EXPECT_EQ(method->IsValid(), 0);
    const int failed = orv_test::FindLine(
        lines, "CMM=KOVRA can't load new orv comp dll (wcompens32_not_installed.dll)");
    ASSERT_GE(failed, 0);
    ASSERT_GT(lines.size(), static_cast<std::size_t>(failed) + 1);
    // The system's explanation must directly follow the failure line. Its code is left open, but
    // the placeholder for an absent description is not accepted.
    EXPECT_EQ(lines[failed + 1].rfind("System error code: 0x", 0), 0u) << lines[failed + 1];
    EXPECT_EQ(lines[failed + 1].find("<text not available>"), std::string::npos);
    EXPECT_EQ(orv_test::FindLine(lines, "CMM=KOVRA ORV WCOMPENS32"), -1) << "no library call";

    const auto boxes = orv_test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text("\nLoadLibrary failed for wcompens32_not_installed.dll"));
}

TEST_F(NewOrvMethod, PointsPassThroughTheLibraryWithVolOffsetOnThePosition) {
    Settings s;
    s.volOffset = CPoint3(1.0, 2.0, 3.0);
    auto method = Load(s, dataFile);
    ASSERT_EQ(loadResult, 0);
    CPoint3 in(10.0, 20.0, 30.0);
    CPoint3 out;
    // The offset comes off first and the arm's correction after it: x is 10 - 1 - 0.010 = 8.990.
    // The way back adds both again, so the round trip must return the starting point.
    method->CompensateFromCMM(CPoint3(0.0, 0.0, 150.0), &in, &out);
    EXPECT_NEAR(out.x, 9.0 - 0.010, kTolerance);
    EXPECT_NEAR(out.y, 18.0 - 0.020, kTolerance);
    EXPECT_NEAR(out.z, 27.0 - 0.030, kTolerance);
    CPoint3 back;
    method->CompensateToCMM(CPoint3(0.0, 0.0, 150.0), &out, &back);
    EXPECT_NEAR(back.x, 10.0, kTolerance);
    EXPECT_NEAR(back.y, 20.0, kTolerance);
    EXPECT_NEAR(back.z, 30.0, kTolerance);
}

TEST_F(NewOrvMethod, FactoryMakesMethod12) {
    // The last argument is the arm 2 mode, so x becomes 0 - (-0.100) = 0.100. The factory returns
    // a raw pointer that the caller hands back through CloseVolcomp.
    Volcomp* method = InitializeVolcomp(12, qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0,
                                        0, 0, 1, CPoint3(), Wide(dataFile).c_str(), 1);
    ASSERT_NE(method, nullptr);
    EXPECT_NE(dynamic_cast<NewOrvVolcomp*>(method), nullptr);
    CPoint3 point;
    method->CompensateFromCMM(CPoint3(), &point, &point);
    EXPECT_NEAR(point.x, 0.100, kTolerance) << "arm 2's section";
    CloseVolcomp(method);
}

}  // namespace
