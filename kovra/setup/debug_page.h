#pragma once
// CDDebug: the Debug page of the setup sheet. It edits the eight per-user
// debug settings; Apply opens, closes or reopens the debug log and shows or
// hides the terminal window so that they match the new values at once, then
// stores the values in the settings in force. User-interface thread only.

#include <string>

#include "platform/widgets/property_page.h"

class CDDebug : public CPropertyPage {
    DECLARE_DYNAMIC(CDDebug)

public:
    // Takes the members and their saved copies from the settings in force.
    CDDebug();
    ~CDDebug() override;

    void DoDataExchange(CDataExchange* pDX) override;
    // Fills the three level lists with the host's four level texts and
    // selects the members' entries.
    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnShowWindow(BOOL bShow, UINT nStatus) override;

    // Non-zero: the CPU and CMM level lists and their labels are shown.
    int m_showLevels;
    std::wstring m_debugFile;
    int m_debugLog;  // 0 or 1
    int m_posReport;
    std::wstring m_debugTitle;
    int m_debugWindow;  // 0 or 1
    int m_cmmLevel;
    int m_cpuLevel;
    int m_logReset;  // 0 or 1

    // The values as last loaded or applied, which the modified check
    // compares with.
    int m_savedDebugLog;
    int m_savedDebugWindow;
    std::wstring m_savedDebugTitle;
    std::wstring m_savedDebugFile;
    int m_savedPosReport;
    int m_savedCmmLevel;
    int m_savedCpuLevel;
    int m_savedLogReset;

private:
    // Reads all controls; the page is modified when a value differs from its
    // saved copy (title and file name ignoring case).
    void CheckModified();
};
