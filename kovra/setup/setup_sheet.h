#pragma once
// CTab: the driver's setup sheet, with the Axis page and the Debug page.
// OK ends the sheet at once (nothing is applied on the way); Cancel
// remembers the page on top in lastSetupPage. User-interface thread only.

#include "kovra/setup/axis_page.h"
#include "kovra/setup/debug_page.h"
#include "platform/widgets/property_sheet.h"

// Index of the page on top when the sheet was last cancelled; 0 at load.
extern int lastSetupPage;

constexpr int kSetupAxisPage = 0;
constexpr int kSetupDebugPage = 1;

// Runs the sheet modally with firstPage on top; true when it ended with OK
// (what the pages applied on the way stays applied either way).
bool RunSetupSheet(int firstPage);

class CTab : public CPropertySheet {
    DECLARE_DYNAMIC(CTab)

public:
    // captionId: string id of the caption; selectPage: the page on top first.
    CTab(UINT captionId, CWnd* parentWnd, UINT selectPage);
    ~CTab() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CDAxis m_axisPage;    // index 0
    CDDebug m_debugPage;  // index 1
};
