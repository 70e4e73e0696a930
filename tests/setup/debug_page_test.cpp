// The Debug page: it edits the debug settings, and Apply opens, closes and
// reopens the log and shows and hides the terminal window to match.

#include <QCheckBox>
#include <QLineEdit>

#include "kovra/host/string_ids.h"
#include "tests/setup/setup_fixture.h"

namespace setup_test {
namespace {

class DebugPage : public SetupTest {
protected:
    // Opens the sheet on the Debug page, as the start does after a Cancel
    // there, and runs the steps on it.
    void OnDebugPage(const std::function<void(CPropertySheet&, CDDebug&)>& steps) {
        // Decides which page the sheet opens on, so it is set again before each run.
        lastSetupPage = kSetupDebugPage;
        ModalSteps modal([&](CPropertySheet& sheet) {
            ASSERT_EQ(sheet.GetActiveIndex(), kSetupDebugPage);
            steps(sheet, Tab(sheet).m_debugPage);
        });
        driver_cmm_setup_dialog(nullptr);
        // Expectations inside the steps cannot fail if the steps never run, so the run itself is
        // counted.
        EXPECT_EQ(modal.Runs(), 1);
    }

    static QLineEdit* Edit(const CDDebug& page, int id) {
        return ControlWidget<QLineEdit>(&page, id);
    }
    static QCheckBox* Check(const CDDebug& page, int id) {
        return ControlWidget<QCheckBox>(&page, id);
    }
};

TEST_F(DebugPage, OpensWithTheSettingsInForceAndUnmodified) {
    DebugPosReport.store(0);
    DebugCMM.store(3);
    DebugCPU.store(3);
    DebugTitle = L"Interface";
    OnDebugPage([&](CPropertySheet& sheet, CDDebug& page) {
        const int lists[] = {IDC_DEBUG_POS_REPORT, IDC_DEBUG_CMM_LEVEL, IDC_DEBUG_CPU_LEVEL};
        // In the order of the ids above: position report, CMM, CPU. A mismatch between the two
        // arrays would check a list against another list's level.
        const int selected[] = {0, 3, 3};
        for (int i = 0; i < 3; ++i) {
            QComboBox* list = List(page, lists[i]);
            ASSERT_NE(list, nullptr) << lists[i];
            ASSERT_EQ(list->count(), 4);
            EXPECT_EQ(list->itemText(0).toStdWString(), LoadHostString(IDS_KOVRA_LEVEL_0));
            EXPECT_EQ(list->itemText(3).toStdWString(), LoadHostString(IDS_KOVRA_LEVEL_3));
            EXPECT_EQ(list->currentIndex(), selected[i]) << lists[i];
        }
        EXPECT_EQ(Edit(page, IDC_DEBUG_FILE)->text().toStdWString(), DebugFile);
        EXPECT_EQ(Edit(page, IDC_DEBUG_TITLE)->text(), QStringLiteral("Interface"));
        EXPECT_TRUE(Check(page, IDC_DEBUG_LOG)->isChecked());
        EXPECT_FALSE(Check(page, IDC_DEBUG_WINDOW)->isChecked());
        // The level lists and their labels are shown.
        for (int id :
             {IDC_DEBUG_CPU_LEVEL, IDC_DEBUG_CMM_LEVEL, IDC_DEBUG_CPU_LABEL, IDC_DEBUG_CMM_LABEL}) {
            ASSERT_NE(page.GetDlgItem(id), nullptr) << id;
            EXPECT_TRUE(page.GetDlgItem(id)->IsWindowShown()) << id;
        }
        EXPECT_FALSE(page.IsModified());
        EXPECT_FALSE(ApplyEnabled(sheet));
        ClickButton(sheet, IDCANCEL);
    });
}

// The address of the setting does double duty: it gives access to the level, and it tells the
// tests which of the three settings a case is about.
struct LevelCase {
    int list;
    std::atomic<std::uint8_t>* setting;
};

// The three level lists, each with its setting; every case starts from the
// same stored levels.
constexpr LevelCase kLevelCases[] = {{IDC_DEBUG_CMM_LEVEL, &DebugCMM},
                                     {IDC_DEBUG_CPU_LEVEL, &DebugCPU},
                                     {IDC_DEBUG_POS_REPORT, &DebugPosReport}};

void StoreStartingLevels() {
    DebugCMM.store(3);
    DebugCPU.store(3);
    DebugPosReport.store(0);
}

TEST_F(DebugPage, EachLevelListChangesItsOwnSettingOnly) {
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(c.list);
        // Needed for every case, since the previous one left its own setting at the applied level.
        StoreStartingLevels();
        OnDebugPage([&](CPropertySheet& sheet, CDDebug& page) {
            // Level 1 differs from both starting levels, 3 and 0, so a list wired to the wrong
            // setting cannot go unnoticed.
            Choose(List(page, c.list), 1);
            EXPECT_TRUE(ApplyEnabled(sheet));
            ClickButton(sheet, ID_APPLY_NOW);
            ClickButton(sheet, IDCANCEL);
        });
        // Only the setting whose address belongs to the case may have become 1. The other two must
        // still hold their starting level, although Apply handled the whole page.
        EXPECT_EQ(DebugCMM.load(), c.setting == &DebugCMM ? 1 : 3);
        EXPECT_EQ(DebugCPU.load(), c.setting == &DebugCPU ? 1 : 3);
        EXPECT_EQ(DebugPosReport.load(), c.setting == &DebugPosReport ? 1 : 0);
    }
}

// A level outside 0-3 in the store shows no selection; it is kept as it is
// until the operator chooses a level, as the Axis page keeps a bad code.
TEST_F(DebugPage, StoredLevelOutOfRangeChangesNothingUntilALevelIsChosen) {
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(c.list);
        StoreStartingLevels();
        c.setting->store(7);
        OnDebugPage([&](CPropertySheet& sheet, CDDebug& page) {
            EXPECT_EQ(List(page, c.list)->currentIndex(), -1);
            // Here the page differs from the Axis page, where a stored code without a list entry
            // counts as a change and blocks leaving.
            EXPECT_FALSE(page.IsModified());
            EXPECT_FALSE(ApplyEnabled(sheet));
            // Clicking flips the box whatever it showed, so every round has a real change that
            // enables Apply while the level list is still without a selection.
            Check(page, IDC_DEBUG_LOG_RESET)->click();  // another edit, applied
            ClickButton(sheet, ID_APPLY_NOW);
            // Apply must skip a list with no selection. Storing its index of -1 in eight bits
            // would turn the 7 into 255.
            EXPECT_EQ(c.setting->load(), 7);
            Choose(List(page, c.list), 2);
            EXPECT_TRUE(ApplyEnabled(sheet));
            ClickButton(sheet, ID_APPLY_NOW);
            ClickButton(sheet, IDCANCEL);
        });
        EXPECT_EQ(c.setting->load(), 2);
    }
}

TEST_F(DebugPage, ACaseOnlyChangeOfTheFileNameIsNoChangeAndDoesNotReopenTheLog) {
    const fs::path log = root_ / "setup_log.txt";
    const std::wstring shouted = (root_ / "SETUP_LOG.TXT").wstring();
    // Serves as a marker: if the log were opened anew during the test, this line would be lost.
    debug.Print(L"before the sheet\n");
    OnDebugPage([&](CPropertySheet& sheet, CDDebug& page) {
        Retype(Edit(page, IDC_DEBUG_FILE), QString::fromStdWString(shouted));
        EXPECT_FALSE(page.IsModified());
        EXPECT_FALSE(ApplyEnabled(sheet));
        // Something else to apply, so Apply can be pressed.
        Choose(List(page, IDC_DEBUG_CMM_LEVEL), 0);
        // Apply takes over the whole page, so the file name in capitals reaches DebugFile although
        // it did not count as a change. The open log goes on under its old name.
        ClickButton(sheet, ID_APPLY_NOW);
        ClickButton(sheet, IDCANCEL);
    });
    EXPECT_EQ(DebugFile, shouted);
    EXPECT_TRUE(debug.LogFileOpen());
    EXPECT_EQ(debug.LogFileName(), log.wstring());
    // Not truncated: the line from before the sheet is still there.
    EXPECT_NE(Log().find("before the sheet\r\n"), std::string::npos);
    // Where file names are case-sensitive, a reopened log would have created this second file.
    EXPECT_FALSE(fs::exists(shouted));
}

TEST_F(DebugPage, SwitchingTheLogOffAndOnClosesItThenOpensTheFileInTheEditBox) {
    const fs::path second = root_ / "second.txt";
    OnDebugPage([&](CPropertySheet& sheet, CDDebug& page) {
        // The log is on when the sheet opens, so this click switches it off. The box takes effect
        // on Apply, not on the click.
        ClickCheck(Check(page, IDC_DEBUG_LOG));
        EXPECT_TRUE(page.IsModified());
        ClickButton(sheet, ID_APPLY_NOW);
        EXPECT_FALSE(debug.LogFileOpen());
        EXPECT_EQ(DebugLog, 0);

        // The name is changed while no log is open. The next Apply has to open the file named in
        // the edit box, not the one that was closed before.
        Retype(Edit(page, IDC_DEBUG_FILE), QString::fromStdString(second.string()));
        ClickCheck(Check(page, IDC_DEBUG_LOG));
        ClickButton(sheet, ID_APPLY_NOW);
        EXPECT_TRUE(debug.LogFileOpen());
        EXPECT_EQ(DebugLog, 1);
        EXPECT_EQ(debug.LogFileName(), second.wstring());
        ClickButton(sheet, IDCANCEL);
    });
    EXPECT_EQ(DebugFile, second.wstring());
    // A fresh file: the header line and nothing written before it.
    debug.CloseLogFile();
    const std::string text = ReadFile(second);
    // The first line end must be the last two characters, so the file holds exactly one line. An
    // empty file fails as well: 0 - 2 wraps round to a huge number that is one less than npos.
    EXPECT_EQ(text.find("\r\n"), text.size() - 2) << text;
}

TEST_F(DebugPage, ApplyShowsAndHidesTheTerminalWindow) {
    OnDebugPage([&](CPropertySheet& sheet, CDDebug& page) {
        // The title is typed before the window is shown, and the same Apply has to use it for the
        // new window.
        Retype(Edit(page, IDC_DEBUG_TITLE), QStringLiteral("Arm trace"));
        ClickCheck(Check(page, IDC_DEBUG_WINDOW));
        ClickButton(sheet, ID_APPLY_NOW);
        EXPECT_EQ(debug.windowState.load(), 1);
        EXPECT_EQ(debug.windowName, L"Arm trace");
        EXPECT_EQ(DebugWindow, 1);

        ClickCheck(Check(page, IDC_DEBUG_WINDOW));
        ClickButton(sheet, ID_APPLY_NOW);
        // After hiding, the state is -1 and not 0, so code that tests it must not treat every
        // nonzero value as shown.
        EXPECT_EQ(debug.windowState.load(), -1);
        EXPECT_EQ(DebugWindow, 0);
        ClickButton(sheet, IDCANCEL);
    });
}

TEST_F(DebugPage, ANewTitleLeavesAShownWindowsTitleAlone) {
    // Set together with the real window, so that the box opens checked and Apply finds window and
    // setting in agreement. What remains to be applied is the title.
    DebugWindow = 1;
    ASSERT_EQ(debug.ShowTerminal(L"Interface", TRUE, nullptr, 0), 1);
    OnDebugPage([&](CPropertySheet& sheet, CDDebug& page) {
        Retype(Edit(page, IDC_DEBUG_TITLE), QStringLiteral("Renamed"));
        EXPECT_TRUE(page.IsModified());
        ClickButton(sheet, ID_APPLY_NOW);
        ClickButton(sheet, IDCANCEL);
    });
    // The setting takes the new title at once, while the window on screen keeps the name it was
    // shown with.
    EXPECT_EQ(DebugTitle, L"Renamed");
    EXPECT_EQ(debug.windowState.load(), 1);
    EXPECT_EQ(debug.windowName, L"Interface");
}

TEST_F(DebugPage, LeavingThePageMarksItUnmodifiedAndComingBackChecksAgain) {
    OnDebugPage([&](CPropertySheet& sheet, CDDebug& page) {
        Choose(List(page, IDC_DEBUG_CPU_LEVEL), 0);
        EXPECT_TRUE(page.IsModified());
        // Unlike the Axis page with a bad code, this page can be left with a change pending.
        // Leaving clears the mark and with it the Apply button, but neither applies the choice nor
        // discards it.
        ClickTab(sheet, kSetupAxisPage);
        EXPECT_EQ(sheet.GetActiveIndex(), kSetupAxisPage);
        EXPECT_FALSE(page.IsModified());
        EXPECT_FALSE(ApplyEnabled(sheet));
        ClickTab(sheet, kSetupDebugPage);
        // The list still shows 0 while the setting is 3, so the comparison made on return marks
        // the page as modified again.
        EXPECT_EQ(List(page, IDC_DEBUG_CPU_LEVEL)->currentIndex(), 0);
        EXPECT_TRUE(page.IsModified());
        EXPECT_TRUE(ApplyEnabled(sheet));
        ClickButton(sheet, IDCANCEL);
    });
    // Neither leaving the page nor Cancel applied the choice, so the level the test began with is
    // still in force.
    EXPECT_EQ(DebugCPU.load(), 3);
}

TEST_F(DebugPage, ApplyHandsTheLogResetFlagToTheActiveMachine) {
    // Cleared beforehand so that a 1 at the end can only have come from Apply. The machine keeps
    // its own copy of the flag, which has to follow DebugLogReset and stays set after Cancel.
    machine_->m_logResetFlag = 0;
    OnDebugPage([&](CPropertySheet& sheet, CDDebug& page) {
        ClickCheck(Check(page, IDC_DEBUG_LOG_RESET));
        ClickButton(sheet, ID_APPLY_NOW);
        ClickButton(sheet, IDCANCEL);
    });
    EXPECT_EQ(DebugLogReset, 1);
    EXPECT_EQ(machine_->m_logResetFlag, 1);
}

}  // namespace
}  // namespace setup_test
