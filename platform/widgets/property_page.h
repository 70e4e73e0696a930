#pragma once
// CPropertyPage: one page of a property sheet, built from a dialog template
// that the application supplies (platform/widgets/dialog_template.h).
//
// The page object lives as long as its owner keeps it; its window (a Qt
// widget with the template's controls) exists only while a sheet runs and
// from the first time the page comes on top. Pages never shown have no
// window, are not asked to apply, and keep their members as constructed.
//
// The sheet calls the overridables in the order a Windows property sheet
// does: OnInitDialog when the window is made, OnSetActive when the page comes
// on top, OnKillActive before it is left (returning FALSE keeps it on top),
// OnApply for every page that has a window when Apply is pressed,
// OnShowWindow when the page is shown or hidden. Control notifications reach
// OnCommand as (MAKEWPARAM(control id, code), control handle), except while
// UpdateData runs, during which they are held back as the class library
// does. User-interface thread only.

#include <memory>
#include <string>

#include "platform/afx.h"
#include "platform/sinks.h"
#include "platform/types.h"
#include "platform/widgets/dialog_codes.h"
#include "platform/widgets/dialog_controls.h"
#include "platform/window.h"

class QWidget;
class CPropertyPage;
class CPropertySheet;

namespace platform {
struct DialogTemplate;
}

// The direction and target of one dialog data exchange.
class PLATFORM_API CDataExchange {
public:
    CDataExchange(CPropertyPage* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
    CPropertyPage* m_pDlgWnd;

    // Marks the exchange failed: UpdateData then returns FALSE.
    void Fail() { failed_ = true; }
    bool Failed() const { return failed_; }

private:
    bool failed_ = false;
};

// The selected index of a drop-down list (CB_ERR, -1, when none). Loading
// an index the list does not hold clears the selection.
PLATFORM_API void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
// The text of an edit box (or any control's text).
PLATFORM_API void DDX_Text(CDataExchange* pDX, int nIDC, std::wstring& value);
// A check box: 1 checked, 0 not.
PLATFORM_API void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// A control the template does not have is left out of the exchange.

class PLATFORM_API CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)

public:
    // templateId: the dialog template; captionId: string id of the tab text,
    // 0 to take the template's caption.
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);
    ~CPropertyPage() override;
    CPropertyPage(const CPropertyPage&) = delete;
    CPropertyPage& operator=(const CPropertyPage&) = delete;

    // --- Overridables ------------------------------------------------------

    virtual void DoDataExchange(CDataExchange* pDX);
    // Fills the controls from the members (UpdateData(FALSE)); TRUE.
    virtual BOOL OnInitDialog();
    // The first time: nothing; later: fills the controls from the members.
    virtual BOOL OnSetActive();
    // Reads the controls into the members; FALSE when the exchange failed.
    virtual BOOL OnKillActive();
    // OnOK(), then TRUE.
    virtual BOOL OnApply();
    virtual void OnOK() {}
    virtual void OnCancel() {}
    // OnCancel().
    virtual void OnReset();
    virtual BOOL OnQueryCancel() { return TRUE; }
    // A control notification; TRUE when handled. The base handles none.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The page was shown (bShow TRUE) or hidden by its sheet.
    virtual void OnShowWindow(BOOL bShow, UINT nStatus);
    // The window is about to be destroyed.
    virtual void OnDestroy() {}

    // --- Operations --------------------------------------------------------

    // Runs DoDataExchange; FALSE when it failed or the page has no window.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    // Tells the sheet that the page has (or no longer has) changes to apply.
    void SetModified(BOOL bChanged = TRUE);
    BOOL IsModified() const;

    // The control with that id, or null (no window, or no such control).
    CDialogControl* GetDlgItem(int id) const;
    // The same, null unless the control is of that kind.
    CComboBox* GetComboBox(int id) const;
    CButton* GetButton(int id) const;
    CEdit* GetEdit(int id) const;

    // A modal message box owned by the page; returns the button pressed.
    // caption null: no caption text.
    int MessageBox(const wchar_t* text, const wchar_t* caption = nullptr, UINT type = MB_OK);

    UINT TemplateId() const;
    // The tab text (known once the sheet has found the template).
    const std::wstring& Caption() const;
    CPropertySheet* GetParentSheet() const;
    // The page's window, null until it is made.
    QWidget* Widget() const;
    BOOL IsShown() const;

private:
    friend class CPropertySheet;
    struct Impl;

    // Sheet side.
    bool LoadTemplate(std::wstring& error);
    const platform::DialogTemplate& Template() const;
    void Attach(CPropertySheet* sheet);
    void Create(QWidget* parent);
    void Destroy();
    bool IsCreated() const;
    void Show(bool show);
    void ClearModified();
    void Notify(int controlId, UINT code);

    std::unique_ptr<Impl> impl_;
};
