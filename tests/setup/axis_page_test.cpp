// The Axis page: the lists edit the axis codes, Apply stores them and the
// mapping follows, and codes that do not make three axes are refused.

#include "kovra/geometry/axis_mapping.h"
#include "kovra/host/string_ids.h"
#include "tests/setup/setup_fixture.h"

namespace setup_test {
namespace {

using AxisPage = SetupTest;

// The lists change one after the other, so the page can briefly hold codes that clash: going from
// 0, 2, 4 to 2, 0, 4 passes through 2, 2, 4. That is allowed, because the codes are checked on
// Apply and on leaving the page, not on each choice.
void ChooseCodes(CDAxis& page, int x, int y, int z) {
    Choose(ControlWidget<QComboBox>(&page, IDC_AXIS_X), x);
    Choose(ControlWidget<QComboBox>(&page, IDC_AXIS_Y), y);
    Choose(ControlWidget<QComboBox>(&page, IDC_AXIS_Z), z);
}

TEST_F(AxisPage, ListsShowTheCodesInForceAndTheHostsSixEntries) {
    // Three different codes, so that a list tied to the wrong axis would show up in the
    // comparison.
    AxisX.store(1);
    AxisY.store(4);
    AxisZ.store(2);
    ModalSteps steps([&](CPropertySheet& sheet) {
        CDAxis& page = Tab(sheet).m_axisPage;
        const int expected[] = {1, 4, 2};
        const int ids[] = {IDC_AXIS_X, IDC_AXIS_Y, IDC_AXIS_Z};
        for (int axis = 0; axis < 3; ++axis) {
            QComboBox* list = List(page, ids[axis]);
            ASSERT_NE(list, nullptr) << ids[axis];
            EXPECT_EQ(list->count(), 6);
            EXPECT_EQ(list->currentIndex(), expected[axis]);
        }
        EXPECT_FALSE(page.IsModified());
        // The dialog call below returns only when the sheet closes, so the steps have to end with
        // Cancel or OK.
        ClickButton(sheet, IDCANCEL);
    });
    driver_cmm_setup_dialog(global_main_winapp);
}

TEST_F(AxisPage, ASelectionMarksThePageModifiedOnlyWhileACodeDiffers) {
    ModalSteps steps([&](CPropertySheet& sheet) {
        CDAxis& page = Tab(sheet).m_axisPage;
        Choose(List(page, IDC_AXIS_X), 1);
        EXPECT_TRUE(page.IsModified());
        EXPECT_TRUE(ApplyEnabled(sheet));
        // Choosing the code in force again clears the mark: the page compares its lists with the
        // settings and does not just remember that something was touched.
        Choose(List(page, IDC_AXIS_X), 0);
        EXPECT_FALSE(page.IsModified());
        EXPECT_FALSE(ApplyEnabled(sheet));
        ClickButton(sheet, IDCANCEL);
    });
    driver_cmm_setup_dialog(global_main_winapp);
}

TEST_F(AxisPage, ACodeChangedWithoutApplyIsNeitherKeptNorStoredByOk) {
    ModalSteps steps([&](CPropertySheet& sheet) {
        Choose(List(Tab(sheet).m_axisPage, IDC_AXIS_X), 1);
        ClickButton(sheet, IDOK);
    });
    driver_cmm_setup_dialog(global_main_winapp);
    EXPECT_EQ(AxisX.load(), 0);
    // OK does save, as the log line shows, but it saves the codes in force. The 1 chosen in the
    // list never became one, so 0 is stored.
    EXPECT_EQ(Stored(L"AxisX"), L"0");
    EXPECT_NE(Log().find("saving defaults"), std::string::npos);
}

TEST_F(AxisPage, ApplyThenCancelKeepsTheNewCodesInMemoryAndTheOldInTheStore) {
    ModalSteps steps([&](CPropertySheet& sheet) {
        ChooseCodes(Tab(sheet).m_axisPage, 2, 0, 4);
        // Apply changes only memory and the mapping, while the store is written on OK. Cancel
        // therefore does not take an applied code back, but the store keeps the old one.
        ClickButton(sheet, ID_APPLY_NOW);
        EXPECT_FALSE(ApplyEnabled(sheet));
        ClickButton(sheet, IDCANCEL);
    });
    driver_cmm_setup_dialog(global_main_winapp);
    EXPECT_EQ(AxisX.load(), 2);
    EXPECT_EQ(AxisY.load(), 0);
    // The mapping followed at once: machine X from the arm's second
    // coordinate, Y from its first.
    EXPECT_EQ(axisMapping[0].load(), 1);
    EXPECT_EQ(axisMapping[1].load(), 0);
    EXPECT_EQ(axisMapping[2].load(), 2);
    EXPECT_EQ(Stored(L"AxisX"), L"0");
    EXPECT_EQ(Stored(L"AxisY"), L"2");

    // The next start loads what the store holds.
    LoadSettings(driverSettings, section_.c_str());
    EXPECT_EQ(AxisX.load(), 0);
    EXPECT_EQ(AxisY.load(), 2);
}

TEST_F(AxisPage, ApplyThenOkStoresTheAppliedCodes) {
    ModalSteps steps([&](CPropertySheet& sheet) {
        // Each code differs from the starting 0, 2, 4 yet draws on the same coordinate, so the set
        // is valid and all three stored texts have to change.
        ChooseCodes(Tab(sheet).m_axisPage, 1, 3, 5);
        ClickButton(sheet, ID_APPLY_NOW);
        ClickButton(sheet, IDOK);
    });
    driver_cmm_setup_dialog(global_main_winapp);
    EXPECT_EQ(Stored(L"AxisX"), L"1");
    EXPECT_EQ(Stored(L"AxisY"), L"3");
    EXPECT_EQ(Stored(L"AxisZ"), L"5");
}

// Codes 0 and 1 take the arm's first coordinate, 2 and 3 the second, 4 and 5 the third. A set is
// accepted when the halves, rounded down, all differ: 5, 3, 0 gives 2, 1, 0, but 0, 1, 4 gives 0,
// 0, 2.
struct CodesCase {
    int x, y, z;
    bool accepted;
};

TEST_F(AxisPage, CodesSharingACoordinateAreRefusedOnApplyAndOnLeaving) {
    const CodesCase cases[] = {
        {0, 1, 4, false},  // X and Y both from the first coordinate
        {4, 2, 5, false},  // X and Z both from the third
        {2, 0, 4, true},   // X and Y exchanged
        {5, 3, 0, true},
    };
    const std::wstring message = LoadHostString(IDS_KOVRA_BAD_AXES);
    // With an empty text, the comparison further down could match a message box that shows
    // nothing.
    ASSERT_FALSE(message.empty());
    for (const CodesCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        // Reset for every case, because an accepted set stays in memory even though the sheet is
        // cancelled.
        AxisX.store(0);
        AxisY.store(2);
        AxisZ.store(4);
        messageBoxes_.Clear();
        ModalSteps steps([&](CPropertySheet& sheet) {
            CDAxis& page = Tab(sheet).m_axisPage;
            ChooseCodes(page, c.x, c.y, c.z);

            ClickButton(sheet, ID_APPLY_NOW);
            EXPECT_EQ(AxisX.load() == c.x && AxisY.load() == c.y && AxisZ.load() == c.z,
                      c.accepted);
            EXPECT_EQ(messageBoxes_.Calls().size(), c.accepted ? 0U : 1U);

            // Leaving the page repeats the check. A refused set brings up its second message here
            // and the sheet stays on the Axis page, while an accepted one lets the Debug page
            // open.
            ClickTab(sheet, kSetupDebugPage);
            EXPECT_EQ(sheet.GetActiveIndex(), c.accepted ? kSetupDebugPage : kSetupAxisPage);
            EXPECT_EQ(page.IsShown(), !c.accepted);
            ClickButton(sheet, IDCANCEL);
        });
        driver_cmm_setup_dialog(global_main_winapp);
        const auto calls = messageBoxes_.Calls();
        // Counted after the sheet has closed, so this also shows that Cancel gets out of a page
        // with refused codes without a third message.
        ASSERT_EQ(calls.size(), c.accepted ? 0U : 2U);
        for (const platform::MessageBoxCall& call : calls) {
            EXPECT_EQ(call.text, message);
            EXPECT_FALSE(call.hasCaption);
            EXPECT_EQ(call.type, MB_OK);
        }
        if (!c.accepted) {
            // A refusal must not store part of a set: with 4, 2, 5 the X code has to remain 0.
            EXPECT_EQ(AxisX.load(), 0);
            EXPECT_EQ(AxisY.load(), 2);
            EXPECT_EQ(AxisZ.load(), 4);
        }
    }
}

TEST_F(AxisPage, AStoredCodeBeyondTheListsMustBeChosenAgainBeforeLeaving) {
    // The lists have entries 0 to 5, so 7 selects nothing. The index of -1 differs from the stored
    // code, which makes the page count as modified from the start.
    AxisX.store(7);
    ModalSteps steps([&](CPropertySheet& sheet) {
        CDAxis& page = Tab(sheet).m_axisPage;
        EXPECT_EQ(List(page, IDC_AXIS_X)->currentIndex(), -1);
        EXPECT_TRUE(page.IsModified());
        ClickTab(sheet, kSetupDebugPage);
        EXPECT_EQ(sheet.GetActiveIndex(), kSetupAxisPage);
        EXPECT_EQ(messageBoxes_.Calls().size(), 1U);
        // Choosing 0 completes the valid set 0, 2, 4, and the page can then be left without
        // pressing Apply.
        Choose(List(page, IDC_AXIS_X), 0);
        ClickTab(sheet, kSetupDebugPage);
        EXPECT_EQ(sheet.GetActiveIndex(), kSetupDebugPage);
        ClickButton(sheet, IDCANCEL);
    });
    driver_cmm_setup_dialog(global_main_winapp);
    // Leaving the page only checks the codes. Nothing was applied, so the bad code is still in
    // force after Cancel.
    EXPECT_EQ(AxisX.load(), 7);
}

}  // namespace
}  // namespace setup_test
