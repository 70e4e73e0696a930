/*
 * Edits three axis codes in members that stay apart from the settings until Apply. Each list
 * change and each showing of the page reads the lists into the members and compares them with
 * AxisX, AxisY and AxisZ to set the modified mark. Leaving the page checks the members as last
 * read, and Apply stores them before it has the mapping derived from them.
 */
#include "kovra/setup/axis_page.h"

#include <string>

#include "kovra/host/host.h"
#include "kovra/host/string_ids.h"
#include "kovra/settings/settings.h"
#include "kovra/setup/scale_axis.h"
#include "kovra/setup/setup_ids.h"

IMPLEMENT_DYNAMIC(CDAxis, CPropertyPage)

namespace {

constexpr int kHighestAxisCode = 5;

bool ValidCode(int code) {
    return code >= 0 && code <= kHighestAxisCode;
}

}  // namespace

CDAxis::CDAxis()
    : CPropertyPage(IDD_KOVRA_AXIS),
      m_axisX(AxisX.load()),
      m_axisZ(AxisZ.load()),
      m_axisY(AxisY.load()) {}

CDAxis::~CDAxis() = default;

void CDAxis::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_CBIndex(pDX, IDC_AXIS_X, m_axisX);
    DDX_CBIndex(pDX, IDC_AXIS_Z, m_axisZ);
    DDX_CBIndex(pDX, IDC_AXIS_Y, m_axisY);
}

BOOL CDAxis::OnApply() {
    // InitializeScaleAxis reads these settings, not the members, so the stores must come before
    // it.
    AxisX.store(static_cast<std::uint8_t>(m_axisX));
    AxisY.store(static_cast<std::uint8_t>(m_axisY));
    AxisZ.store(static_cast<std::uint8_t>(m_axisZ));
    SetModified(FALSE);
    // The reader maps its next sample with the new codes.
    InitializeScaleAxis();
    return CPropertyPage::OnApply();
}

BOOL CDAxis::OnKillActive() {
    // The half of a code is the arm coordinate that feeds the axis.
    const int halfX = m_axisX / 2;
    const int halfY = m_axisY / 2;
    const int halfZ = m_axisZ / 2;
    // Both kinds of test are needed: integer division turns an empty selection, -1, into half 0,
    // and a code 6 into half 3, which can differ from the other two. Codes 0, 2, 5 give halves 0,
    // 1, 2 and pass; 0, 1, 4 give 0, 0, 2 and are refused.
    if (halfX != halfY && halfX != halfZ && halfY != halfZ && ValidCode(m_axisX) &&
        ValidCode(m_axisY) && ValidCode(m_axisZ)) {
        return TRUE;
    }
    const std::wstring text = LoadHostString(IDS_KOVRA_BAD_AXES);
    MessageBox(text.c_str(), nullptr, MB_OK);
    return FALSE;
}

BOOL CDAxis::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == CBN_SELCHANGE &&
        (id == IDC_AXIS_X || id == IDC_AXIS_Y || id == IDC_AXIS_Z)) {
        CheckModified();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

void CDAxis::OnShowWindow(BOOL bShow, UINT nStatus) {
    CPropertyPage::OnShowWindow(bShow, nStatus);
    if (bShow) {
        CheckModified();
    } else {
        SetModified(FALSE);
    }
}

void CDAxis::CheckModified() {
    UpdateData(TRUE);
    const bool changed =
        m_axisX != AxisX.load() || m_axisY != AxisY.load() || m_axisZ != AxisZ.load();
    SetModified(changed ? TRUE : FALSE);
}
