/*
 * Holds the debug settings in three layers: the controls, the members, and a saved copy of each
 * edited value for the modified check. Each handled control event reads the controls into the
 * members. Apply works out what to do with the log and the window by comparing the members with
 * the settings still in force, and only then overwrites the settings and the saved copies; the
 * reverse order would hide the changes it has to act on.
 */
#include "kovra/setup/debug_page.h"

#include "kovra/host/host.h"
#include "kovra/host/string_ids.h"
#include "kovra/settings/settings.h"
#include "kovra/setup/setup_ids.h"
#include "kovra/terminal/terminal.h"
#include "platform/text.h"

IMPLEMENT_DYNAMIC(CDDebug, CPropertyPage)

namespace {

// The level lists' entries, in index order.
constexpr int kLevelTexts[] = {IDS_KOVRA_LEVEL_0, IDS_KOVRA_LEVEL_1, IDS_KOVRA_LEVEL_2,
                               IDS_KOVRA_LEVEL_3};

// Reduces a stored byte to the 0 or 1 that a check box yields: a stored 2 becomes 1 and so does
// not differ from a ticked box.
int Flag(std::uint8_t value) {
    return value != 0 ? 1 : 0;
}

// A stored level outside the list shows no selection; it keeps its value
// until the operator chooses a level, so the page neither counts as modified
// nor stores the list's "no selection".
void DDX_Level(CDataExchange* pDX, int nIDC, int& level) {
    int index = level;
    DDX_CBIndex(pDX, nIDC, index);
    // With a stored level of 7 the four-entry list yields -1 here, so level stays 7; choosing the
    // third entry yields 2 and replaces it.
    if (index >= 0) level = index;
}

}  // namespace

// The saved copies are initialised from the edited members, which works because the class declares
// those members first; declaring a saved copy earlier would copy an unset value.
CDDebug::CDDebug()
    : CPropertyPage(IDD_KOVRA_DEBUG),
      // Nothing in the driver assigns this switch; the levels are shown, so
      // that every setting of the page can be edited.
      m_showLevels(1),
      m_debugFile(DebugFile),
      m_debugLog(Flag(DebugLog)),
      m_posReport(DebugPosReport.load()),
      m_debugTitle(DebugTitle),
      m_debugWindow(Flag(DebugWindow)),
      m_cmmLevel(DebugCMM.load()),
      m_cpuLevel(DebugCPU.load()),
      m_logReset(Flag(DebugLogReset)),
      m_savedDebugLog(m_debugLog),
      m_savedDebugWindow(m_debugWindow),
      m_savedDebugTitle(m_debugTitle),
      m_savedDebugFile(m_debugFile),
      m_savedPosReport(m_posReport),
      m_savedCmmLevel(m_cmmLevel),
      m_savedCpuLevel(m_cpuLevel),
      m_savedLogReset(m_logReset) {}

CDDebug::~CDDebug() = default;

void CDDebug::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_DEBUG_FILE, m_debugFile);
    DDX_Check(pDX, IDC_DEBUG_LOG, m_debugLog);
    DDX_Level(pDX, IDC_DEBUG_POS_REPORT, m_posReport);
    DDX_Text(pDX, IDC_DEBUG_TITLE, m_debugTitle);
    DDX_Check(pDX, IDC_DEBUG_WINDOW, m_debugWindow);
    DDX_Level(pDX, IDC_DEBUG_CMM_LEVEL, m_cmmLevel);
    DDX_Level(pDX, IDC_DEBUG_CPU_LEVEL, m_cpuLevel);
    DDX_Check(pDX, IDC_DEBUG_LOG_RESET, m_logReset);
}

BOOL CDDebug::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    const struct {
        int id;
        int selected;
    } lists[] = {{IDC_DEBUG_POS_REPORT, m_posReport},
                 {IDC_DEBUG_CMM_LEVEL, m_cmmLevel},
                 {IDC_DEBUG_CPU_LEVEL, m_cpuLevel}};
    for (const auto& list : lists) {
        CComboBox* combo = GetComboBox(list.id);
        if (combo == nullptr) continue;
        for (int textId : kLevelTexts) combo->AddString(LoadHostString(textId).c_str());
        // The selection follows the filling, since an index can be selected only once its entry
        // exists.
        combo->SetCurSel(list.selected);
    }
    return TRUE;
}

BOOL CDDebug::OnApply() {
    const bool logOn = m_debugLog != 0;
    // DebugLog still holds the old state here. With the log on before and after, only a file name
    // that differs by more than case causes a reopen; with it off both times, a new name is merely
    // stored below.
    if (logOn == (DebugLog != 0)) {
        if (logOn && !platform::EqualNoCase(m_debugFile, DebugFile)) {
            // OpenLogFile leaves an open log as it is, so the old one has to be closed first. The
            // null table and section keep it from storing the name in the registry.
            debug.CloseLogFile();
            debug.OpenLogFile(m_debugFile.c_str(), nullptr, nullptr);
        }
    } else if (logOn) {
        debug.OpenLogFile(m_debugFile.c_str(), nullptr, nullptr);
    } else {
        debug.CloseLogFile();
    }

    // A new title alone leaves a shown window as it is.
    const bool windowOn = m_debugWindow != 0;
    if (windowOn != (DebugWindow != 0)) {
        if (windowOn) {
            debug.ShowTerminal(m_debugTitle.c_str(), TRUE, nullptr, 0);
        } else {
            debug.HideTerminal();
        }
    }

    DebugLog = logOn ? 1 : 0;
    m_savedDebugLog = m_debugLog;
    DebugFile = m_debugFile;
    m_savedDebugFile = m_debugFile;
    DebugWindow = windowOn ? 1 : 0;
    m_savedDebugWindow = m_debugWindow;
    DebugTitle = m_debugTitle;
    m_savedDebugTitle = m_debugTitle;
    // The casts to a byte lose nothing: a level is either the byte it was loaded from or a list
    // index from 0 to 3.
    DebugPosReport.store(static_cast<std::uint8_t>(m_posReport));
    m_savedPosReport = m_posReport;
    DebugCMM.store(static_cast<std::uint8_t>(m_cmmLevel));
    m_savedCmmLevel = m_cmmLevel;
    DebugCPU.store(static_cast<std::uint8_t>(m_cpuLevel));
    m_savedCpuLevel = m_cpuLevel;
    DebugLogReset = m_logReset != 0 ? 1 : 0;
    m_savedLogReset = m_logReset;

    // The active machine keeps its own copy of the flag, so the new value is passed on; without an
    // active machine only the setting changes.
    if (global_machine_active != nullptr) {
        global_machine_active->m_logResetFlag = static_cast<int>(DebugLogReset);
    }

    SetModified(FALSE);
    return CPropertyPage::OnApply();
}

BOOL CDDebug::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    const bool handled =
        (code == BN_CLICKED &&
         (id == IDC_DEBUG_LOG || id == IDC_DEBUG_WINDOW || id == IDC_DEBUG_LOG_RESET)) ||
        (code == EN_UPDATE && (id == IDC_DEBUG_TITLE || id == IDC_DEBUG_FILE)) ||
        (code == CBN_SELCHANGE &&
         (id == IDC_DEBUG_CPU_LEVEL || id == IDC_DEBUG_CMM_LEVEL || id == IDC_DEBUG_POS_REPORT));
    if (handled) {
        CheckModified();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

void CDDebug::OnShowWindow(BOOL bShow, UINT nStatus) {
    CPropertyPage::OnShowWindow(bShow, nStatus);
    if (!bShow) {
        // Hiding clears the mark but puts no value back; the next showing compares the controls
        // with the saved copies again.
        SetModified(FALSE);
        return;
    }
    const int show = m_showLevels != 0 ? SW_SHOW : SW_HIDE;
    // The position report list is not among these ids, so m_showLevels has no effect on it.
    for (int id :
         {IDC_DEBUG_CPU_LEVEL, IDC_DEBUG_CMM_LEVEL, IDC_DEBUG_CMM_LABEL, IDC_DEBUG_CPU_LABEL}) {
        if (CDialogControl* control = GetDlgItem(id)) control->ShowWindow(show);
    }
    CheckModified();
}

void CDDebug::CheckModified() {
    UpdateData(TRUE);
    // Titles and file names compare as Windows compares them: ignoring case.
    const bool same = m_debugLog == m_savedDebugLog && m_debugWindow == m_savedDebugWindow &&
                      m_cmmLevel == m_savedCmmLevel && m_cpuLevel == m_savedCpuLevel &&
                      m_posReport == m_savedPosReport && m_logReset == m_savedLogReset &&
                      platform::EqualNoCase(m_debugTitle, m_savedDebugTitle) &&
                      platform::EqualNoCase(m_debugFile, m_savedDebugFile);
    SetModified(same ? FALSE : TRUE);
}
