#pragma once
// CPropertySheet: a modal tabbed dialog over its pages, with OK, Cancel and
// Apply, behaving as a Windows property sheet does:
//
// - Changing tabs: the page being left runs OnKillActive; FALSE keeps it on
//   top. The page coming on top is made on first use (OnInitDialog), gets
//   OnSetActive, and then the old page is hidden and the new one shown
//   (OnShowWindow FALSE, then TRUE).
// - Apply (enabled while any page reports itself modified): the page on top
//   runs OnKillActive; when that passes, every page that has a window runs
//   OnApply, and the page on top OnSetActive again. After a successful Apply
//   no page counts as modified and the button is disabled.
// - OK, Cancel, Apply and the dialog's Enter, Esc and close box reach
//   OnCommand as command ids IDOK, IDCANCEL and ID_APPLY_NOW. The base
//   handles OK by applying and ending with IDOK, Cancel by asking each page
//   OnQueryCancel, resetting them (OnReset) and ending with IDCANCEL.
//
// DoModal finds every page's template through the installed resources, runs
// the dialog's own event loop until EndDialog, destroys the pages' windows
// and returns the result (-1 when a template is missing). User-interface
// thread only; a QApplication must exist.

#include <functional>
#include <memory>
#include <string>

#include "platform/afx.h"
#include "platform/types.h"
#include "platform/widgets/dialog_codes.h"
#include "platform/widgets/property_page.h"
#include "platform/window.h"

class QDialog;
class QPushButton;
class QTabBar;
class QWidget;

class PLATFORM_API CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)

public:
    // captionId: string id of the caption; selectPage: index of the page on
    // top when the sheet opens (0 when out of range). The parent window is
    // kept but not used: the sheet is modal to the whole application.
    explicit CPropertySheet(UINT captionId, CWnd* parentWnd = nullptr, UINT selectPage = 0);
    explicit CPropertySheet(const wchar_t* caption, CWnd* parentWnd = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;
    CPropertySheet(const CPropertySheet&) = delete;
    CPropertySheet& operator=(const CPropertySheet&) = delete;

    // Pages are not owned and must outlive the sheet's modal run.
    void AddPage(CPropertyPage* page);
    int GetPageCount() const;
    CPropertyPage* GetPage(int index) const;
    // -1 when the page is not in the sheet.
    int GetPageIndex(const CPropertyPage* page) const;
    // The page on top (null unless the sheet runs).
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    // Brings a page on top as a tab change does; FALSE when the page on top
    // refused to be left or the index is out of range.
    BOOL SetActivePage(int index);

    INT_PTR DoModal();
    // Ends the modal run with this result.
    void EndDialog(int result);

    // --- Overridables ------------------------------------------------------

    // Makes the first page and shows it; TRUE.
    virtual BOOL OnInitDialog();
    // A command from the sheet's buttons (LOWORD(wParam) is the id); TRUE
    // when handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    const std::wstring& Caption() const;

    // --- Seams for tests and tools -------------------------------------------

    // Called with each sheet once its modal loop runs (from that loop), so a
    // test can drive the real widgets; an empty hook removes it.
    static void SetModalHook(std::function<void(CPropertySheet&)> hook);
    // The sheet's widgets while it runs (null otherwise).
    QDialog* Dialog() const;
    QTabBar* TabBar() const;
    // IDOK, IDCANCEL or ID_APPLY_NOW.
    QPushButton* Button(int id) const;
    // Whether a modal run is under way.
    bool IsRunning() const;

private:
    friend class CPropertyPage;
    struct Impl;

    void PageModifiedChanged();
    bool Apply();
    bool Activate(int index);
    void TabChanged(int index);
    void CommandFromButton(int id);
    void DestroyWidgets();

    std::unique_ptr<Impl> impl_;
};
