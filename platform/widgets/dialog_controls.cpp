/*
 * Puts Windows-style control calls onto Qt widgets that the dialog has already made and owns. The
 * base wrapper serves mixed widget kinds: reading or setting text probes the widget's Qt class at
 * run time and picks the matching property. The combo box and button wrappers instead cast
 * straight to the Qt class they expect, so each must be built over a widget of that kind. No state
 * is cached here; answers are read from the widget at the time of the call.
 */
#include "platform/widgets/dialog_controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

namespace {

// Null text counts as empty, so callers need not check; otherwise the text is read up to its
// terminating zero.
QString ToQString(const wchar_t* text) {
    return QString::fromWCharArray(text != nullptr ? text : L"");
}

}  // namespace

CDialogControl::CDialogControl(QWidget* widget, int id) : widget_(widget), id_(id) {
    m_hWnd = reinterpret_cast<HWND>(widget);
}

BOOL CDialogControl::ShowWindow(int command) {
    // Read before the change, because Windows callers expect the old state back, not success.
    const BOOL wasShown = IsWindowShown();
    widget_->setVisible(command != SW_HIDE);
    return wasShown;
}

BOOL CDialogControl::IsWindowShown() const {
    // isHidden reads the control's own flag; isVisible would also be false whenever the
    // surrounding dialog is not on screen.
    return widget_->isHidden() ? FALSE : TRUE;
}

BOOL CDialogControl::EnableWindow(BOOL enable) {
    // The sense is inverted as on Windows: TRUE means the control was disabled before the call.
    const BOOL wasDisabled = widget_->isEnabled() ? FALSE : TRUE;
    widget_->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CDialogControl::IsWindowEnabled() const {
    return widget_->isEnabled() ? TRUE : FALSE;
}

void CDialogControl::SetWindowTextW(const wchar_t* text) {
    const QString value = ToQString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget_)) {
        edit->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget_)) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget_)) {
        label->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget_)) {
        group->setTitle(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget_)) {
        // A drop-down list shows its selected entry; Windows selects the
        // entry with that text.
        combo->setCurrentIndex(combo->findText(value));
    } else {
        widget_->setWindowTitle(value);
    }
}

std::wstring CDialogControl::GetWindowTextW() const {
    QString value;
    if (auto* edit = qobject_cast<QLineEdit*>(widget_)) {
        value = edit->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget_)) {
        value = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(widget_)) {
        value = label->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(widget_)) {
        value = group->title();
    } else if (auto* combo = qobject_cast<QComboBox*>(widget_)) {
        value = combo->currentText();
    } else {
        value = widget_->windowTitle();
    }
    return value.toStdWString();
}

namespace {

// An unchecked cast: the widget must really be a QComboBox.
QComboBox* Combo(QWidget* widget) {
    return static_cast<QComboBox*>(widget);
}

}  // namespace

int CComboBox::AddString(const wchar_t* text) {
    QComboBox* combo = Combo(Widget());
    // Adding the first entry must not select it: a Windows list starts with
    // no selection until one is set.
    const int selected = combo->currentIndex();
    combo->addItem(ToQString(text));
    combo->setCurrentIndex(selected);
    return combo->count() - 1;
}

int CComboBox::GetCount() const {
    return Combo(Widget())->count();
}

int CComboBox::GetCurSel() const {
    const int index = Combo(Widget())->currentIndex();
    return index >= 0 ? index : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    QComboBox* combo = Combo(Widget());
    // Covers -1 as well as indexes past the end. With three entries, 3 clears the selection and
    // answers CB_ERR, while 2 is selected and returned.
    if (index < 0 || index >= combo->count()) {
        combo->setCurrentIndex(-1);
        return CB_ERR;
    }
    combo->setCurrentIndex(index);
    return index;
}

void CComboBox::ResetContent() {
    Combo(Widget())->clear();
}

std::wstring CComboBox::GetLBText(int index) const {
    QComboBox* combo = Combo(Widget());
    if (index < 0 || index >= combo->count()) return std::wstring();
    return combo->itemText(index).toStdWString();
}

int CButton::GetCheck() const {
    const auto* button = static_cast<const QAbstractButton*>(Widget());
    return button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int state) {
    auto* button = static_cast<QAbstractButton*>(Widget());
    // A plain push button cannot hold a state, so the call leaves it alone; on a checkable one,
    // states other than BST_CHECKED uncheck it.
    if (button->isCheckable()) button->setChecked(state == BST_CHECKED);
}
