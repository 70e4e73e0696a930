// The host's objects and functions as the driver meets them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kovra/host/host.h"
#include "kovra/host/regeditor.h"
#include "outside/qmxhost/host_control.h"
#include "outside/regeditor/regeditor_control.h"
#include "platform/timer.h"
#include "platform/widgets/message.h"
#include "tests/support/temp_folder.h"

namespace qmxhost {
namespace {

namespace fs = std::filesystem;

// Exercises the host side that the driver calls into: machine, part program, tips, messages,
// features, probe files, rotary table and settings. The HostTest fixture builds a host for each
// test with an empty journal and a temporary folder; calls made as the driver would make them
// leave events, which the tests read back as lines or as typed records. Much of this state belongs
// to the process, so the data folder, the message box presenter and the rotary table are put back
// after use. HostRegistryTest adds registry files inside the temporary folder.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown() still runs, so the clean-up has
        // to work without a host.
        ASSERT_FALSE(temp_.Path().empty());
        // Cleared before the host is built, not after: the tests that compare the whole journal
        // then also prove that building a host records nothing.
        ClearHostJournal();
        CreateHost();
    }
    void TearDown() override {
        // Also runs after tests that have destroyed the host themselves, so a second call must do
        // no harm.
        DestroyHost();
        // An empty path drops the folder a test has set, and DataDir() goes back to the
        // environment.
        SetDataDir({});
    }

    // As a member it outlives TearDown(), so the folder is still there while the host is taken
    // down.
    kovra_test::TempFolder temp_{"qmxhost"};
};

TEST_F(HostTest, CreateHostBuildsMachinePartProgramAndDevice) {
    CMachineInterface* machine = HostMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(global_machine_active, machine);
    EXPECT_EQ(machine->m_name, L"KOVRA");
    EXPECT_NE(machine->m_hWnd, nullptr);
    CQMXpart_program* program = machine->m_partProgram.load();
    ASSERT_EQ(program, HostPartProgram());
    // The machine sits at index 1, the same number that the part program gives as its current arm.
    EXPECT_EQ(program->m_armMachines[1], machine);
    EXPECT_EQ(program->GetCurrentArmNumber(), 1);
    // The scale counts units to the inch: 25.4 at the start, for millimetres, and 1.0 after the
    // switch to inches below.
    EXPECT_EQ(program->m_unitScale.load(), 25.4);
    ASSERT_NE(program->m_setup, nullptr);
    ASSERT_NE(program->m_setup->m_device.load(), nullptr);
    EXPECT_EQ(program->m_setup->m_device.load()->m_deviceName, L"KOVRA1");

    SetDevice(L"KOVRA2");
    EXPECT_EQ(program->m_setup->m_device.load()->m_deviceName, L"KOVRA2");
    SetDevice(L"");
    EXPECT_EQ(program->m_setup->m_device.load(), nullptr);
    SetUnits(Units::kInches);
    EXPECT_EQ(program->m_unitScale.load(), 1.0);

    DestroyHost();
    EXPECT_EQ(global_machine_active, nullptr);
    EXPECT_EQ(HostMachine(), nullptr);
}

TEST_F(HostTest, HostTimerRunsOnTheMachineWindowUntilDestroyed) {
    HostSetup setup;
    setup.hostTimer = true;
    // SetUp() has already built a host with the default setup. This call builds one with the timer
    // on, and the test must use the machine returned here, not an earlier pointer.
    CMachineInterface* machine = CreateHost(setup);
    EXPECT_EQ(machine->m_hostTimerOn, 1);
    auto hostTimers = [&] {
        int count = 0;
        for (const auto& t : platform::ActiveTimers()) {
            // The comparison and the && bind tighter than the ?:, so 1 is added only when both
            // window and id match. Timers of other windows are in the same list and must not
            // count.
            count += t.window == machine->m_hWnd && t.id == kHostMachineTimerId ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(hostTimers(), 1);
    // The handle is kept aside because the machine must not be read once DestroyHost() has run.
    const HWND window = machine->m_hWnd;
    DestroyHost();
    for (const auto& t : platform::ActiveTimers()) EXPECT_NE(t.window, window);
}

TEST_F(HostTest, TipAndPartProgramAnswerTheDriversQuestions) {
    CQMXtip_data* tip = DefineTip(L"tip1", CPoint3(1, -2, 3.5));
    EXPECT_EQ(FindTip(L"tip1"), tip);
    EXPECT_STREQ(tip->get_id(0), L"tip1");
    const CPoint3 offset = tip->get_meas_xyz(0, 0);
    EXPECT_EQ(offset.x, 1.0);
    EXPECT_EQ(offset.y, -2.0);
    EXPECT_EQ(offset.z, 3.5);
    // A redefined tip is a new object; the old one stays valid for a reader.
    CQMXtip_data* again = DefineTip(L"tip1", CPoint3());
    EXPECT_NE(again, tip);
    EXPECT_STREQ(tip->get_id(0), L"tip1");
    EXPECT_EQ(FindTip(L"nope"), nullptr);

    HostPartProgram()->m_currentArm = 2;
    EXPECT_EQ(HostPartProgram()->GetCurrentArmNumber(), 2);
}

TEST_F(HostTest, CallsFromTheDriverReachTheJournal) {
    CPoint3 point(1, 2, 3);
    CPoint3 approach(0, 0, 1);
    CPoint3 zero;
    EXPECT_EQ(send_hit(HostMachine(), point, approach, zero, 0.0, 1, -1), 1);
    update_readouts(point, HostMachine(), 0.0, nullptr, 1);
    send_command(HostMachine(), 4050, 1, -1);
    send_message(HostMachine(), 44031, 0, -1);
    // The return values differ by function: show_error() gives 0, while a message box that nobody
    // presents answers 1.
    EXPECT_EQ(show_error(HostMachine(), 52277, 0, -1), 0);
    EXPECT_EQ(QMXMessageBox(HostPartProgram(), 44153, 0, global_EmptyDialog, 0), 1);
    EXPECT_EQ(QMXMessageBox(HostPartProgram(), L"free text", 0, global_EmptyDialog, 0), 1);
    EXPECT_EQ(QMXMessageBox(HostPartProgram(), static_cast<const wchar_t*>(nullptr), 0,
                            global_EmptyDialog, 0),
              1);
    HostMachine()->MachineInitComplete();

    // The list follows the order of the calls above, and the whole journal is compared, so an
    // extra event fails as well. A box opened by id shows the text looked up for it; one opened
    // with text has a dash for the id, and null text becomes an empty string.
    const std::vector<std::string> expected = {
        "hit 1.000000 2.000000 3.000000 dir 0.000000 0.000000 1.000000",
        "readout 1.000000 2.000000 3.000000",
        "command 4050",
        "message 44031 \"Connecting to the KOVRA arm...\"",
        "error 52277 \"" +
            std::string("The KOVRA arm is not connected. Check its cable and "
                        "power, then start the driver again.") +
            "\"",
        "msgbox 44153 \"The axis assignment of the KOVRA arm is not valid: each machine axis "
        "needs a different arm axis. Check the axes in the setup dialog.\"",
        "msgbox - \"free text\"",
        "msgbox - \"\"",
        "init-complete",
    };
    EXPECT_EQ(HostJournalLines(), expected);
}

TEST_F(HostTest, PresenterShowsMessageBoxesAfterTheJournalHasThem) {
    struct Shown {
        int id;
        std::wstring text;
        UINT flags;
        std::size_t journalled;  // boxes in the journal when it was shown
    };
    std::vector<Shown> shown;
    // The presenter reads the journal from inside the call, so the host must not hold a lock at
    // that moment that reading the journal needs. It also captures a local by reference, which is
    // why it is removed again before the test ends.
    SetMessageBoxPresenter([&](int id, const std::wstring& text, UINT flags) {
        shown.push_back({id, text, flags, HostJournalOf(EventKind::kMessageBox).size()});
        return 2;  // the operator's answer: cancel
    });
    // The caller gets the presenter's answer, 2. Once the presenter is removed, the same function
    // answers 1 by itself.
    EXPECT_EQ(QMXMessageBox(HostPartProgram(), 44153, 1, global_EmptyDialog, 0), 2);
    EXPECT_EQ(QMXMessageBox(HostPartProgram(), L"free text", 0, global_EmptyDialog, 0), 2);
    SetMessageBoxPresenter({});
    EXPECT_EQ(QMXMessageBox(HostPartProgram(), L"headless", 0, global_EmptyDialog, 0), 1);

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].id, 44153);
    EXPECT_EQ(shown[0].text, LoadHostString(44153));
    EXPECT_EQ(shown[0].flags, 1u);
    EXPECT_EQ(shown[0].journalled, 1u);
    EXPECT_EQ(shown[1].id, -1);
    EXPECT_EQ(shown[1].text, L"free text");
    EXPECT_EQ(shown[1].journalled, 2u);
    // Three boxes are recorded but only two were shown: the headless one still reaches the
    // journal.
    EXPECT_EQ(HostJournalOf(EventKind::kMessageBox).size(), 3u);
}

TEST_F(HostTest, CallBackObjectsAreNamedInTheJournal) {
    CQMXinterface* cb = DefineCallBack(L"cb1");
    // Unlike DefineTip(), which makes a new object each time, defining a call back again under the
    // same name returns the first one.
    EXPECT_EQ(DefineCallBack(L"cb1"), cb);
    CPoint3 point(1, 2, 3);
    cb->SetStatus(2, 1);
    // The null vector is written as none, and the trailing arguments, all zero here, are left out
    // of the line.
    cb->ReportResult(&point, nullptr, -9876.54, 0, 0, 0, 0, 0, 0, 0, 0);
    CQMXinterface unnamed;
    unnamed.SetStatus(16, 0);
    const auto lines = HostJournalLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "status cb1 2 1");
    EXPECT_EQ(lines[1], "result cb1 point 1.000000 2.000000 3.000000 vector none value -9876.54");
    // The unnamed object is written as a hexadecimal value that the test cannot know beforehand,
    // so only the start of the line is checked; rfind() with position 0 matches at the beginning
    // or not at all.
    EXPECT_EQ(lines[2].rfind("status 0x", 0), 0u) << lines[2];
}

TEST_F(HostTest, FeatureChainLinksInOrderAndCountsQueries) {
    CQMXinterface* cb = DefineCallBack(L"cb1");
    const auto features = SetFeatureChain(
        cb, {{kFeaturePlane, kFeatureDone}, {kFeatureEdgePoint, kFeatureMeasuring}});
    ASSERT_EQ(features.size(), 2u);
    ASSERT_EQ(cb->m_feature, features[0]);
    EXPECT_EQ(cb->m_feature->m_next, features[1]);
    EXPECT_EQ(features[1]->m_next, nullptr);
    EXPECT_EQ(cb->m_feature->m_next->TypeCode(), kFeatureEdgePoint);
    features[1]->SetState(kFeatureOnHold);
    EXPECT_EQ(cb->m_feature->m_next->QueryState(), kFeatureOnHold);
    // The counters match the single TypeCode() and the single QueryState() call above. SetState()
    // does not count as a query.
    EXPECT_EQ(features[1]->TypeCodeQueries(), 1);
    EXPECT_EQ(features[1]->StateQueries(), 1);
    SetFeatureChain(cb, {});
    EXPECT_EQ(cb->m_feature, nullptr);
}

TEST_F(HostTest, AddCmmAnswersTheKovraSectionAndRecordsOtherNames) {
    CMachineInterface* machine = HostMachine();
    EXPECT_EQ(machine->add_cmm(L"KOVRA"), L"KOVRA");
    EXPECT_EQ(machine->add_cmm(L"kovra"), L"KOVRA");
    EXPECT_EQ(machine->add_cmm(L"comp.dat"), L"KOVRA");
    EXPECT_EQ(machine->add_cmm(nullptr), L"KOVRA");
    // Two lines for four calls: the section's own name is accepted in either case without a
    // record, while another name and null are recorded and still answered with KOVRA. The outer
    // parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(HostJournalLines(),
              (std::vector<std::string>{"add-cmm \"comp.dat\"", "add-cmm none"}));
}

TEST_F(HostTest, ProbeFilesHoldTheFiveRecords) {
    // The folder does not exist yet, so create_probe_files() has to make it.
    SetDataDir(temp_.Path() / "data");
    // Each record gives Renishaw, Length and Radius in that order. Indexes start at 0 but file
    // names and headings at 1, so index 4, {2, 75, 0.5}, ends up in probe5.prb.
    ProbeInfo probes[kProbeCount] = {
        {0, 150, 3}, {0, 100, 1.5}, {1, 50, 1}, {0, 200, 5}, {2, 75, 0.5}};
    create_probe_files(HostPartProgram(), probes);
    for (int i = 0; i < kProbeCount; ++i) {
        EXPECT_EQ(ProbeFilePath(i),
                  temp_.Path() / "data" / ("probe" + std::to_string(i + 1) + ".prb"));
    }
    EXPECT_EQ(ReadText(ProbeFilePath(4)),
              "# KOVRA probe 5\nRenishaw=2\nLength=75.000000\nRadius=0.500000\n");
    EXPECT_EQ(ReadText(ProbeFilePath(0)),
              "# KOVRA probe 1\nRenishaw=0\nLength=150.000000\nRadius=3.000000\n");
    const auto events = HostJournalOf(EventKind::kProbeFiles);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].ok);
    EXPECT_EQ(events[0].probes.size(), 5u);

    // A second start replaces the records; no temporary file stays behind.
    probes[0].Length = 151;
    create_probe_files(HostPartProgram(), probes);
    EXPECT_NE(ReadText(ProbeFilePath(0)).find("Length=151.000000"), std::string::npos);
    // Every entry in the folder is counted, so one leftover temporary file would give six instead
    // of five.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(temp_.Path() / "data")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, kProbeCount);
}

TEST_F(HostTest, ProbeFilesThatCannotBeWrittenAreReportedAsFailed) {
    // A plain file stands where the folder should be. That makes the creation fail for every user,
    // which removing permissions would not do for root.
    const fs::path blocker = temp_.Path() / "not-a-folder";
    // The unnamed stream closes at the end of the statement, so the content is on disk before the
    // host tries the path.
    std::ofstream(blocker) << "x";
    SetDataDir(blocker);
    ProbeInfo probes[kProbeCount] = {};
    create_probe_files(HostPartProgram(), probes);
    // Null records are no crash but a second failed event with its own text.
    create_probe_files(HostPartProgram(), nullptr);
    const auto events = HostJournalOf(EventKind::kProbeFiles);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].ok);
    EXPECT_NE(events[0].text.find(L"cannot create"), std::wstring::npos);
    EXPECT_FALSE(events[1].ok);
    EXPECT_EQ(events[1].text, L"no probe records");
    EXPECT_EQ(ReadText(blocker), "x");
}

TEST_F(HostTest, DataFolderFollowsTheEnvironmentUntilSet) {
    ::setenv("QMXHOST_DATA_DIR", (temp_.Path() / "from-env").c_str(), 1);
    // The first variable is taken as it stands, and a folder set by the program wins over it.
    // After both are gone, XDG_DATA_HOME is used with qmxhost appended.
    EXPECT_EQ(DataDir(), temp_.Path() / "from-env");
    SetDataDir(temp_.Path() / "set");
    EXPECT_EQ(DataDir(), temp_.Path() / "set");
    ::unsetenv("QMXHOST_DATA_DIR");
    ::setenv("XDG_DATA_HOME", temp_.Path().c_str(), 1);
    SetDataDir({});
    EXPECT_EQ(DataDir(), temp_.Path() / "qmxhost");
}

TEST(HostNormalize, MakesUnitLengthAndLeavesZeroAlone) {
    // For (3e300, 0, 4e300), dividing by the largest component gives (0.75, 0, 1) with length
    // 1.25, and so 0.6 and 0.8. Squaring the raw values would give infinity, and for 1e-300 it
    // would give zero, making the vector look like the null vector.
    const struct {
        double in[3];
        double out[3];
    } cases[] = {
        {{3, 0, 4}, {0.6, 0, 0.8}},         {{0, -2, 0}, {0, -1, 0}}, {{0, 0, 0}, {0, 0, 0}},
        {{1e-300, 0, 0}, {1, 0, 0}},         // squares underflow
        {{3e300, 0, 4e300}, {0.6, 0, 0.8}},  // squares overflow
    };
    for (const auto& c : cases) {
        double v[3] = {c.in[0], c.in[1], c.in[2]};
        normalize(v);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.out[i], 1e-15) << c.in[0];
    }
    normalize(nullptr);  // nothing to do, and no crash
}

TEST(HostRotaryTable, IdentityWithoutTableAndTurnsIntoTheTableFrameWithOne) {
    CPoint3 point(20, 0, 5);
    rot_to_table(nullptr, 0, point, 0.0, nullptr, nullptr);
    EXPECT_EQ(point.x, 20.0);
    EXPECT_EQ(point.y, 0.0);
    EXPECT_EQ(point.z, 5.0);

    SetRotaryTable(RotaryTable{CPoint3(10, 0, 0), 90.0});
    // The point is changed in place. Relative to the table centre it is (10, 0, 5); turning it by
    // -90 degrees gives (0, -10, 5), and adding the centre back gives (10, -10, 5).
    rot_to_table(nullptr, 0, point, 0.0, nullptr, nullptr);
    EXPECT_NEAR(point.x, 10.0, 1e-12);
    EXPECT_NEAR(point.y, -10.0, 1e-12);
    EXPECT_EQ(point.z, 5.0);
    // The table belongs to the process and would otherwise turn points in later tests.
    RemoveRotaryTable();
}

// Needs no fixture: the application and its main window are there without CreateHost().
TEST(HostObjects, MainWindowIsTheApplicationsAndRecordsItsMessages) {
    ClearHostJournal();
    ASSERT_NE(global_main_frame, nullptr);
    EXPECT_NE(global_main_frame->m_hWnd, nullptr);
    EXPECT_NE(global_EmptyDialog->m_hWnd, nullptr);
    EXPECT_EQ(AfxGetApp(), global_main_winapp);
    EXPECT_EQ(AfxGetMainWnd(), global_main_frame);
    // What the terminal sends before it shows its menu.
    SendMessageW(AfxGetMainWnd(), WM_USER + 308, 1, 0);
    // WM_USER is 1024, so adding 308 gives 1332. SendMessageW() returns only after the window has
    // handled the message, so the line can be read at once.
    EXPECT_EQ(HostJournalLines(), std::vector<std::string>{"window-message 1332 1 0"});
}

class HostRegistryTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ::setenv("KOVRA_REGISTRY_MACHINE", (temp_.Path() / "machine.ini").c_str(), 1);
        ::setenv("KOVRA_REGISTRY_USER", (temp_.Path() / "user.ini").c_str(), 1);
        ::unsetenv("KOVRA_REGISTRY_READONLY");
        // Makes the registry read the files just named in the environment instead of keeping what
        // it held from an earlier test.
        RegReloadForTest();
    }
    void TearDown() override {
        // Flushed first, while the temporary folder that holds the files still exists.
        RegFlush();
        HostTest::TearDown();
    }
};

TEST_F(HostRegistryTest, MigrateCopiesAnOldValueIntoAnEmptyNewKey) {
    ASSERT_TRUE(WriteRegString(L"KOVRA", L"DebugTitle", L"Arm 1", false));
    // The value is copied, not moved, and only a copy that takes place is recorded.
    MigrateINISetting(L"KOVRA", L"DebugTitle", 19, true, true, L"USER_KOVRA", L"DebugTitle");
    EXPECT_EQ(GetRegString(L"USER_KOVRA", L"DebugTitle", nullptr), L"Arm 1");
    EXPECT_EQ(GetRegString(L"KOVRA", L"DebugTitle", nullptr), L"Arm 1");  // kept
    EXPECT_EQ(HostJournalLines(),
              std::vector<std::string>{"migrate \"KOVRA\" \"DebugTitle\" -> \"USER_KOVRA\" "
                                       "\"DebugTitle\""});
}

TEST_F(HostRegistryTest, MigrateLeavesANewKeyThatHoldsAValue) {
    ASSERT_TRUE(WriteRegString(L"KOVRA", L"DebugFile", L"old.txt", false));
    ASSERT_TRUE(WriteRegString(L"USER_KOVRA", L"DebugFile", L"", false));  // empty is a value
    MigrateINISetting(L"KOVRA", L"DebugFile", 19, true, true, L"USER_KOVRA", L"DebugFile");
    EXPECT_EQ(GetRegString(L"USER_KOVRA", L"DebugFile", L"default"), L"");
    MigrateINISetting(L"KOVRA", L"Missing", 19, true, true, L"USER_KOVRA", L"Missing");
    // The caller's default comes back, which shows that a missing old value does not create a new
    // key.
    EXPECT_EQ(GetRegString(L"USER_KOVRA", L"Missing", L"default"), L"default");
    MigrateINISetting(nullptr, L"DebugFile", 19, true, true, L"USER_KOVRA", L"DebugFile");
    // None of the three attempts copied anything: a filled target, a missing source and a null
    // section all end without an event.
    EXPECT_TRUE(HostJournal().empty());
}

}  // namespace
}  // namespace qmxhost
