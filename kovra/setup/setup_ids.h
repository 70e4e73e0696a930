#pragma once
// Resource ids of the setup sheet's pages. The templates live in the host;
// the driver names them and their controls by number only.

// Dialog templates.
constexpr unsigned IDD_KOVRA_AXIS = 425;
constexpr unsigned IDD_KOVRA_DEBUG = 904;

// Axis page: one drop-down list per machine axis; the selected index is the
// axis code (0-5).
constexpr int IDC_AXIS_X = 10718;
constexpr int IDC_AXIS_Y = 10719;
constexpr int IDC_AXIS_Z = 10720;

// Debug page.
constexpr int IDC_DEBUG_LOG = 10710;         // check box: log file on
constexpr int IDC_DEBUG_FILE = 10711;        // edit box: log file name
constexpr int IDC_DEBUG_TITLE = 10712;       // edit box: terminal window title
constexpr int IDC_DEBUG_WINDOW = 10713;      // check box: terminal window on
constexpr int IDC_DEBUG_POS_REPORT = 10721;  // level list: DebugPosReport
constexpr int IDC_DEBUG_CPU_LEVEL = 10722;   // level list: DebugCPU
constexpr int IDC_DEBUG_CMM_LEVEL = 10723;   // level list: DebugCMM
constexpr int IDC_DEBUG_LOG_RESET = 1774;    // check box: DebugLogReset
// Labels shown and hidden together with the CPU and CMM level lists.
constexpr int IDC_DEBUG_CPU_LABEL = 1727;
constexpr int IDC_DEBUG_CMM_LABEL = 1728;
