/*
 * Runs the two pages in one modal sheet and ends it itself on OK or Cancel; the id passed to
 * EndDialog is what RunSetupSheet tests. Other commands go to the base class.
 */
#include "kovra/setup/setup_sheet.h"

#include "kovra/host/string_ids.h"

int lastSetupPage = 0;

bool RunSetupSheet(int firstPage) {
    CTab sheet(IDS_KOVRA_SETUP_CAPTION, nullptr, static_cast<UINT>(firstPage));
    return sheet.DoModal() == IDOK;
}

IMPLEMENT_DYNAMIC(CTab, CPropertySheet)

CTab::CTab(UINT captionId, CWnd* parentWnd, UINT selectPage)
    : CPropertySheet(captionId, parentWnd, selectPage) {
    // The order of these calls gives the pages their indices, which kSetupAxisPage,
    // kSetupDebugPage and lastSetupPage rely on.
    AddPage(&m_axisPage);
    AddPage(&m_debugPage);
}

CTab::~CTab() = default;

BOOL CTab::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    return TRUE;
}

BOOL CTab::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case IDOK:
            // What the pages applied is what gets saved; OK itself applies
            // nothing.
            EndDialog(IDOK);
            return TRUE;
        case IDCANCEL: {
            const CPropertyPage* top = GetActivePage();
            for (int index = 0; index < GetPageCount(); ++index) {
                // If no page matches, lastSetupPage keeps its earlier value.
                if (GetPage(index) == top) lastSetupPage = index;
            }
            EndDialog(IDCANCEL);
            return TRUE;
        }
        default:
            return CPropertySheet::OnCommand(wParam, lParam);
    }
}
