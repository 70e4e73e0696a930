// The platform's property sheet and pages on real widgets, with templates
// supplied by a test locator.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <map>
#include <string>
#include <vector>

#include "platform/widgets/dialog_template.h"
#include "platform/widgets/message_box.h"
#include "platform/widgets/property_page.h"
#include "platform/widgets/property_sheet.h"
#include "tests/setup/sheet_driving.h"

namespace {

using platform::DialogControl;
using platform::DialogControlKind;
using platform::DialogTemplate;
using setup_test::Choose;
using setup_test::ClickButton;
using setup_test::ClickCheck;
using setup_test::ClickTab;
using setup_test::ControlWidget;
using setup_test::ModalSteps;
using setup_test::Retype;

constexpr UINT kFirstTemplate = 100;
constexpr UINT kSecondTemplate = 200;
// TestResources holds no template under this id, so looking it up fails.
constexpr UINT kMissingTemplate = 300;
constexpr int kCaption = 1000;
constexpr int kEdit = 11;
constexpr int kList = 12;
constexpr int kCheck = 13;

// Builds a control 190 wide and 24 high, with its id in its text. The caller picks tops that keep
// controls apart: 10, 40 and 70 give bottoms of 34, 64 and 94.
DialogControl Control(DialogControlKind kind, int id, LONG top,
                      std::vector<std::wstring> items = {}) {
    DialogControl control;
    control.kind = kind;
    control.id = id;
    control.text = L"control " + std::to_wstring(id);
    control.rect = RECT{10, top, 200, top + 24};
    control.items = std::move(items);
    return control;
}

// Serves two templates and one string to the whole process for as long as it lives. The destructor
// installs a null locator and does not bring back an earlier one, so two of these must not
// overlap, and a sheet has to finish its run before this object goes.
class TestResources : public platform::ResourceLocator {
public:
    TestResources() {
        DialogTemplate first;
        first.id = kFirstTemplate;
        first.caption = L"First";
        first.width = 220;
        first.height = 120;
        first.controls = {Control(DialogControlKind::kEdit, kEdit, 10),
                          Control(DialogControlKind::kComboBox, kList, 40, {L"a", L"b", L"c"}),
                          Control(DialogControlKind::kCheckBox, kCheck, 70)};
        templates_[kFirstTemplate] = first;
        DialogTemplate second;
        second.id = kSecondTemplate;
        second.caption = L"Second";
        second.width = 260;
        second.height = 80;
        // The second page has a single control with id -1, so there is nothing on it to exchange.
        second.controls = {Control(DialogControlKind::kStatic, -1, 10)};
        templates_[kSecondTemplate] = second;
        // Comes last, because from here on a lookup can reach this object and should find both
        // templates.
        platform::InstallResourceLocator(this);
    }
    ~TestResources() override { platform::InstallResourceLocator(nullptr); }

    bool FindDialogTemplate(int id, DialogTemplate& out, std::wstring& error) const override {
        const auto found = templates_.find(id);
        // On failure the caller's template is left alone and the error names the id.
        if (found == templates_.end()) {
            error = L"no template " + std::to_wstring(id);
            return false;
        }
        out = found->second;
        return true;
    }
    // An id other than kCaption yields an empty string, not an error.
    std::wstring LoadString(int id) const override { return id == kCaption ? L"Test sheet" : L""; }

private:
    std::map<int, DialogTemplate> templates_;
};

// A page that writes each call it gets into a journal shared by its sheet.
class JournalPage : public CPropertyPage {
public:
    // The journal is held by reference and must outlive the page.
    JournalPage(UINT templateId, std::string name, std::vector<std::string>& journal)
        : CPropertyPage(templateId), name_(std::move(name)), journal_(journal) {}

    // The direction comes from the caller: UpdateData(FALSE) moves the members into the controls,
    // UpdateData(TRUE) moves the controls into the members. A page on another template returns at
    // once, since it lacks these three controls.
    void DoDataExchange(CDataExchange* pDX) override {
        if (TemplateId() != kFirstTemplate) return;
        DDX_Text(pDX, kEdit, text);
        DDX_CBIndex(pDX, kList, index);
        DDX_Check(pDX, kCheck, check);
    }
    BOOL OnInitDialog() override {
        // Here and in the methods below the note comes before the base call, so the journal shows
        // the order in which calls arrive even if the base class calls further methods.
        Note("init");
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override {
        Note("set-active");
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        Note("kill-active");
        // Refusing skips the base class and returns FALSE, which is how a page tells its sheet
        // that it may not be left.
        return refuseToLeave ? FALSE : CPropertyPage::OnKillActive();
    }
    BOOL OnApply() override {
        Note("apply");
        return CPropertyPage::OnApply();
    }
    void OnReset() override { Note("reset"); }
    void OnShowWindow(BOOL bShow, UINT) override { Note(bShow ? "show" : "hide"); }
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        // The low word of wParam is the control's id and the high word its notification code, so
        // "12/1" is code 1 from control 12. TRUE reports the command as handled.
        Note("command " + std::to_string(LOWORD(wParam)) + "/" + std::to_string(HIWORD(wParam)));
        return TRUE;
    }

    // These values should appear in the controls when the page opens; index 1 selects "b".
    std::wstring text = L"start";
    int index = 1;
    int check = 1;
    bool refuseToLeave = false;

private:
    void Note(const std::string& what) { journal_.push_back(name_ + " " + what); }

    std::string name_;
    std::vector<std::string>& journal_;
};

class PropertySheetTest : public ::testing::Test {
protected:
    // Qt needs its application object before a widget is made. The pages make theirs during the
    // sheet's run, so this is early enough.
    void SetUp() override { setup_test::EnsureQtApplication(); }

    // A sheet over the two pages, opening at selectPage.
    void Build(UINT selectPage = 0) {
        // The caption is given as a string id and found through the test locator. A test may call
        // Build again: the assignment destroys the previous sheet before the pages are added to
        // the new one.
        sheet_ = std::make_unique<CPropertySheet>(static_cast<UINT>(kCaption), nullptr, selectPage);
        sheet_->AddPage(&first_);
        sheet_->AddPage(&second_);
    }

    // The order matters. The pages refer to journal_ and the sheet to the pages, and members are
    // destroyed in reverse, so the sheet goes first and the resources last.
    TestResources resources_;
    std::vector<std::string> journal_;
    JournalPage first_{kFirstTemplate, "first", journal_};
    JournalPage second_{kSecondTemplate, "second", journal_};
    std::unique_ptr<CPropertySheet> sheet_;
};

using Journal = std::vector<std::string>;

TEST_F(PropertySheetTest, OpensOnTheChosenPageAndMakesNoOther) {
    Build(1);
    std::wstring caption;
    QString firstTab;
    // The steps run while DoModal is under way. DoModal returns only when the sheet ends, so the
    // steps finish by closing it.
    ModalSteps steps([&](CPropertySheet& sheet) {
        caption = sheet.Dialog()->windowTitle().toStdWString();
        // The tab has its text although the first page has no window yet, so the caption comes
        // from the template.
        firstTab = sheet.TabBar()->tabText(0);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(sheet.TabBar()->currentIndex(), 1);
        EXPECT_EQ(first_.Widget(), nullptr);
        EXPECT_TRUE(second_.IsShown());
        ClickButton(sheet, IDCANCEL);
    });
    EXPECT_EQ(sheet_->DoModal(), IDCANCEL);
    EXPECT_EQ(steps.Runs(), 1);
    EXPECT_EQ(caption, L"Test sheet");
    EXPECT_EQ(firstTab, QStringLiteral("First"));
    // The first page does not appear at all: cancelling resets only pages that were made.
    EXPECT_EQ(journal_,
              (Journal{"second init", "second set-active", "second show", "second reset"}));
    // The pages' windows go with the sheet's run.
    EXPECT_EQ(second_.Widget(), nullptr);
}

TEST_F(PropertySheetTest, AStartPageOutOfRangeOpensTheFirst) {
    // With two pages the valid indexes are 0 and 1.
    Build(7);
    ModalSteps steps([&](CPropertySheet& sheet) {
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        ClickButton(sheet, IDCANCEL);
    });
    EXPECT_EQ(sheet_->DoModal(), IDCANCEL);
}

TEST_F(PropertySheetTest, ChangingTabsLeavesThenMakesThenHidesAndShows) {
    Build();
    ModalSteps steps([&](CPropertySheet& sheet) {
        // Drops the entries made by opening, so that the journal starts at the first tab change.
        journal_.clear();
        ClickTab(sheet, 1);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_FALSE(first_.IsShown());
        EXPECT_TRUE(second_.IsShown());
        ClickTab(sheet, 0);
        ClickButton(sheet, IDCANCEL);
    });
    sheet_->DoModal();
    // The second page is made on its first visit, between leaving the old page and activating the
    // new one. Going back brings no "first init", because the first page kept its window. Cancel
    // then resets both pages in sheet order.
    EXPECT_EQ(journal_,
              (Journal{"first kill-active", "second init", "second set-active", "first hide",
                       "second show", "second kill-active", "first set-active", "second hide",
                       "first show", "first reset", "second reset"}));
}

TEST_F(PropertySheetTest, APageThatRefusesToBeLeftStaysOnTop) {
    Build();
    first_.refuseToLeave = true;
    ModalSteps steps([&](CPropertySheet& sheet) {
        ClickTab(sheet, 1);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        // The click was on tab 1, so the tab bar has to be back in step with the page still on
        // top.
        EXPECT_EQ(sheet.TabBar()->currentIndex(), 0);
        EXPECT_TRUE(first_.IsShown());
        EXPECT_EQ(second_.Widget(), nullptr);
        // A change made from code must obey the page's refusal as a click does.
        EXPECT_FALSE(sheet.SetActivePage(1));
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        ClickButton(sheet, IDCANCEL);
    });
    sheet_->DoModal();
}

TEST_F(PropertySheetTest, ApplyFollowsTheModifiedPagesAndAppliesEveryPageMade) {
    Build();
    ModalSteps steps([&](CPropertySheet& sheet) {
        EXPECT_FALSE(setup_test::ApplyEnabled(sheet));
        first_.SetModified(TRUE);
        EXPECT_TRUE(setup_test::ApplyEnabled(sheet));
        first_.SetModified(FALSE);
        EXPECT_FALSE(setup_test::ApplyEnabled(sheet));

        // Apply with only the first page made: the second is not asked.
        first_.SetModified(TRUE);
        journal_.clear();
        ClickButton(sheet, ID_APPLY_NOW);
        // Apply first asks the page on top whether it may be left, then applies, then activates it
        // again because the sheet stays open.
        EXPECT_EQ(journal_, (Journal{"first kill-active", "first apply", "first set-active"}));
        EXPECT_FALSE(setup_test::ApplyEnabled(sheet));
        EXPECT_FALSE(first_.IsModified());

        ClickTab(sheet, 1);
        second_.SetModified(TRUE);
        journal_.clear();
        ClickButton(sheet, ID_APPLY_NOW);
        // Only the second page was modified, yet the first is applied too because it has been
        // made. Leaving and activating concern just the page on top.
        EXPECT_EQ(journal_, (Journal{"second kill-active", "first apply", "second apply",
                                     "second set-active"}));
        ClickButton(sheet, IDCANCEL);
    });
    sheet_->DoModal();
}

TEST_F(PropertySheetTest, ApplyIsRefusedWhenThePageOnTopMayNotBeLeft) {
    Build();
    ModalSteps steps([&](CPropertySheet& sheet) {
        first_.SetModified(TRUE);
        first_.refuseToLeave = true;
        journal_.clear();
        ClickButton(sheet, ID_APPLY_NOW);
        // The refusal stops the sequence before a page is applied, so the change is still pending
        // and the button stays enabled.
        EXPECT_EQ(journal_, (Journal{"first kill-active"}));
        EXPECT_TRUE(setup_test::ApplyEnabled(sheet));
        first_.refuseToLeave = false;
        ClickButton(sheet, IDCANCEL);
    });
    sheet_->DoModal();
}

TEST_F(PropertySheetTest, OkAppliesAndEndsTheRunWithIdok) {
    Build();
    ModalSteps steps([&](CPropertySheet& sheet) {
        journal_.clear();
        ClickButton(sheet, IDOK);
    });
    EXPECT_EQ(sheet_->DoModal(), IDOK);
    // Nothing was modified here: OK applies regardless, with the same calls as the Apply button.
    EXPECT_EQ(journal_, (Journal{"first kill-active", "first apply", "first set-active"}));
}

// One way to close a sheet: close acts on it during its run, and result is what DoModal must then
// return.
struct CloseCase {
    const char* name;
    std::function<void(CPropertySheet&)> close;
    INT_PTR result;
};

TEST_F(PropertySheetTest, EnterEscapeAndTheCloseBoxAreOkAndCancel) {
    const CloseCase cases[] = {
        {"enter", [](CPropertySheet& s) { QTest::keyClick(s.Dialog(), Qt::Key_Return); }, IDOK},
        {"escape", [](CPropertySheet& s) { QTest::keyClick(s.Dialog(), Qt::Key_Escape); },
         IDCANCEL},
        {"close box", [](CPropertySheet& s) { s.Dialog()->close(); }, IDCANCEL},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sheet for each case, over the same two pages, so no case starts from a sheet that
        // has already ended.
        Build();
        ModalSteps steps(c.close);
        EXPECT_EQ(sheet_->DoModal(), c.result);
    }
}

TEST_F(PropertySheetTest, AMissingTemplateFailsTheRunBeforeAnythingIsShown) {
    JournalPage missing(kMissingTemplate, "missing", journal_);
    CPropertySheet sheet(L"Broken");
    // The valid page is added first. An empty journal therefore shows that the missing template is
    // noticed before even that page is initialised.
    sheet.AddPage(&first_);
    sheet.AddPage(&missing);
    // Should the sheet open after all, this ends it, and the test fails on the checks below
    // instead of waiting.
    ModalSteps steps([](CPropertySheet& s) { s.EndDialog(IDCANCEL); });
    // -1 can be told apart from both IDOK and IDCANCEL.
    EXPECT_EQ(sheet.DoModal(), -1);
    EXPECT_EQ(steps.Runs(), 0);
    EXPECT_TRUE(journal_.empty());
}

TEST_F(PropertySheetTest, DataExchangeMovesTextListIndexAndCheck) {
    Build();
    // Set before the run and different from the initial 1, so the list can show 2 only if opening
    // moved the member into it.
    first_.index = 2;
    ModalSteps steps([&](CPropertySheet& sheet) {
        auto* edit = ControlWidget<QLineEdit>(&first_, kEdit);
        auto* list = ControlWidget<QComboBox>(&first_, kList);
        auto* check = ControlWidget<QCheckBox>(&first_, kCheck);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QStringLiteral("start"));
        EXPECT_EQ(list->currentIndex(), 2);
        EXPECT_TRUE(check->isChecked());

        Retype(edit, QStringLiteral("typed"));
        Choose(list, 0);
        // The box starts checked, so one click clears it and the exchange reads 0.
        ClickCheck(check);
        EXPECT_TRUE(first_.UpdateData(TRUE));
        EXPECT_EQ(first_.text, L"typed");
        EXPECT_EQ(first_.index, 0);
        EXPECT_EQ(first_.check, 0);

        // An index the list does not hold leaves it with no selection.
        first_.index = 5;
        first_.UpdateData(FALSE);
        EXPECT_EQ(list->currentIndex(), -1);
        first_.UpdateData(TRUE);
        // CB_ERR is -1. Reading the empty selection back replaces the 5 that was put in.
        EXPECT_EQ(first_.index, CB_ERR);
        ClickButton(sheet, IDCANCEL);
    });
    sheet_->DoModal();
}

TEST_F(PropertySheetTest, ControlsNotifyTheUserChangesButNotTheDataExchange) {
    Build();
    ModalSteps steps([&](CPropertySheet& sheet) {
        journal_.clear();
        first_.text = L"from code";
        first_.UpdateData(FALSE);
        // Setting the selection or the check from code must be as silent as the exchange above it.
        first_.GetComboBox(kList)->SetCurSel(0);
        first_.GetButton(kCheck)->SetCheck(BST_UNCHECKED);
        EXPECT_TRUE(journal_.empty());

        QTest::keyClicks(ControlWidget<QLineEdit>(&first_, kEdit), QStringLiteral("x"));
        // Home stays on entry 0 (no change, no notification), then two steps
        // down.
        Choose(ControlWidget<QComboBox>(&first_, kList), 2);
        ClickCheck(ControlWidget<QCheckBox>(&first_, kCheck));
        // The codes are the Windows ones. One typed character gives EN_UPDATE (1024) and then
        // EN_CHANGE (768), each step down the list gives CBN_SELCHANGE (1), and the click gives
        // BN_CLICKED (0). Moving from entry 0 to entry 2 takes two steps, hence two entries for
        // control 12.
        EXPECT_EQ(journal_,
                  (Journal{"first command 11/1024", "first command 11/768", "first command 12/1",
                           "first command 12/1", "first command 13/0"}));
        ClickButton(sheet, IDCANCEL);
    });
    sheet_->DoModal();
}

TEST_F(PropertySheetTest, APageOwnsItsMessageBoxes) {
    Build();
    // Stands in for the user: it answers the box with IDOK and records the call, so it has to
    // exist before the page opens its box.
    platform::MessageBoxRecorder boxes(IDOK);
    int answer = 0;
    HWND page = nullptr;
    ModalSteps steps([&](CPropertySheet& sheet) {
        // Kept now, because the page's window is gone once DoModal returns.
        page = first_.m_hWnd;
        answer = first_.MessageBox(L"Check the axes.");
        ClickButton(sheet, IDCANCEL);
    });
    sheet_->DoModal();
    EXPECT_EQ(answer, IDOK);
    ASSERT_EQ(boxes.Calls().size(), 1U);
    const platform::MessageBoxCall call = boxes.Calls()[0];
    EXPECT_NE(page, nullptr);
    EXPECT_EQ(call.owner, page);
    EXPECT_EQ(call.text, L"Check the axes.");
    // The page passed only a text, so no caption is recorded and the type is the default MB_OK.
    EXPECT_FALSE(call.hasCaption);
    EXPECT_EQ(call.type, MB_OK);
}

TEST(PropertySheetClasses, RunTimeClassesCarryTheirNames) {
    EXPECT_STREQ(RUNTIME_CLASS(CPropertySheet)->m_lpszClassName, "CPropertySheet");
    EXPECT_STREQ(RUNTIME_CLASS(CPropertyPage)->m_lpszClassName, "CPropertyPage");
    // The page is only constructed here. Class information needs neither a template nor a window.
    CPropertyPage page(kFirstTemplate);
    EXPECT_EQ(page.GetRuntimeClass(), RUNTIME_CLASS(CPropertyPage));
    EXPECT_TRUE(page.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(page.IsKindOf(RUNTIME_CLASS(CPropertySheet)));
}

}  // namespace
