#pragma once
// Driving a property sheet's real widgets from a test: the steps run inside
// the sheet's own modal loop, with the clicks, keys and selections a user
// would make.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <functional>

#include "platform/widgets/property_sheet.h"

namespace setup_test {

// The suites' main (qt_test_main.cpp) creates the QApplication.
inline void EnsureQtApplication() {
    ASSERT_NE(QApplication::instance(), nullptr) << "link the suite with qt_test_main.cpp";
}

// Runs steps in the modal loop of every sheet opened while it lives. Steps
// that leave the sheet open fail the test, and the sheet is then cancelled
// so that the test does not hang.
class ModalSteps {
public:
    explicit ModalSteps(std::function<void(CPropertySheet&)> steps) {
        CPropertySheet::SetModalHook([steps = std::move(steps), this](CPropertySheet& sheet) {
            ++runs_;
            steps(sheet);
            if (sheet.Dialog() != nullptr && sheet.Dialog()->isVisible()) {
                ADD_FAILURE() << "the steps left the sheet open";
                sheet.EndDialog(IDCANCEL);
            }
        });
    }
    ~ModalSteps() { CPropertySheet::SetModalHook({}); }
    ModalSteps(const ModalSteps&) = delete;
    ModalSteps& operator=(const ModalSteps&) = delete;

    // How many sheets the steps ran in.
    int Runs() const { return runs_; }

private:
    int runs_ = 0;
};

inline void ClickTab(CPropertySheet& sheet, int index) {
    QTabBar* tabs = sheet.TabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(index).center());
}

inline void ClickButton(CPropertySheet& sheet, int id) {
    QPushButton* button = sheet.Button(id);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

inline bool ApplyEnabled(CPropertySheet& sheet) {
    return sheet.Button(ID_APPLY_NOW)->isEnabled();
}

// Chooses a list entry with the keyboard: Home, then Down as often as needed.
inline void Choose(QComboBox* combo, int index) {
    ASSERT_NE(combo, nullptr);
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(combo->currentIndex(), index);
}

// Clicks a check box on its indicator.
inline void ClickCheck(QAbstractButton* box) {
    ASSERT_NE(box, nullptr);
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// Replaces an edit box's text by typing.
inline void Retype(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    ASSERT_EQ(edit->text(), text);
}

template <typename Widget>
Widget* ControlWidget(const CPropertyPage* page, int id) {
    CDialogControl* control = page->GetDlgItem(id);
    return control != nullptr ? qobject_cast<Widget*>(control->Widget()) : nullptr;
}

}  // namespace setup_test
