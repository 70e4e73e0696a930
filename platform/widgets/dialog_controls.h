#pragma once
// The controls of a dialog built from a template: thin wrappers with the
// class library's names over the Qt widgets that the template made. A dialog
// owns its controls; code finds them by id (CPropertyPage::GetDlgItem).
//
// Setting a control from code (SetCurSel, SetCheck, SetWindowTextW) sends no
// notification except the edit box's EN_UPDATE/EN_CHANGE, as on Windows.
// User-interface thread only.

#include <string>

#include "platform/types.h"
#include "platform/widgets/dialog_codes.h"
#include "platform/window.h"

class QWidget;

class PLATFORM_API CDialogControl : public CWnd {
public:
    CDialogControl(QWidget* widget, int id);
    ~CDialogControl() override = default;

    int GetDlgCtrlID() const { return id_; }
    // SW_HIDE or SW_SHOW; returns whether the control was shown before.
    BOOL ShowWindow(int command);
    // Whether the control is shown within its dialog (the dialog itself may be
    // hidden, as a page behind another is).
    BOOL IsWindowShown() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    void SetWindowTextW(const wchar_t* text);
    std::wstring GetWindowTextW() const;

    QWidget* Widget() const { return widget_; }

private:
    QWidget* widget_;  // owned by the dialog's widget
    int id_;
};

// A drop-down list.
class PLATFORM_API CComboBox : public CDialogControl {
public:
    using CDialogControl::CDialogControl;

    // Appends an entry; returns its index.
    int AddString(const wchar_t* text);
    int GetCount() const;
    // The selected index, CB_ERR when none.
    int GetCurSel() const;
    // Selects index (-1 clears the selection); CB_ERR when index is out of
    // range, which also clears the selection, as on Windows.
    int SetCurSel(int index);
    void ResetContent();
    std::wstring GetLBText(int index) const;
};

// A check box (or push button).
class PLATFORM_API CButton : public CDialogControl {
public:
    using CDialogControl::CDialogControl;

    int GetCheck() const;  // BST_CHECKED or BST_UNCHECKED
    void SetCheck(int state);
};

// A one-line edit box; its text is the window text.
class PLATFORM_API CEdit : public CDialogControl {
public:
    using CDialogControl::CDialogControl;
};

// A label or a frame.
class PLATFORM_API CStatic : public CDialogControl {
public:
    using CDialogControl::CDialogControl;
};
