#pragma once
// CDAxis: the Axis page of the setup sheet. Three drop-down lists choose the
// axis code of machine X, Y and Z (the index of the selected entry is the
// code); Apply stores them in AxisX, AxisY, AxisZ and recomputes the axis
// mapping at once. User-interface thread only.

#include "platform/widgets/property_page.h"

class CDAxis : public CPropertyPage {
    DECLARE_DYNAMIC(CDAxis)

public:
    // Takes the members from the settings in force.
    CDAxis();
    ~CDAxis() override;

    void DoDataExchange(CDataExchange* pDX) override;
    // Stores the codes, marks the page not modified and recomputes the
    // mapping; the base's result (TRUE).
    BOOL OnApply() override;
    // The leaving check: TRUE when the three codes lie in 0-5 and feed three
    // different arm coordinates; otherwise shows message 44153 and returns
    // FALSE, so the page stays on top.
    BOOL OnKillActive() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnShowWindow(BOOL bShow, UINT nStatus) override;

    // List indices as last read from the lists.
    int m_axisX;
    int m_axisZ;
    int m_axisY;

private:
    // Reads the lists and marks the page modified when a code differs from
    // its setting.
    void CheckModified();
};
