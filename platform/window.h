#pragma once
// The class library's window and application roots, as far as the host's
// objects need them. The terminal's frame window and the setup sheet build on
// CWnd in the widgets layer (platform/widgets/).

#include "platform/afx.h"
#include "platform/types.h"

// First private window message number.
constexpr UINT WM_USER = 0x0400;

class PLATFORM_API CWnd : public CObject {
public:
    CWnd() = default;
    ~CWnd() override = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }

    // Handles a message sent to this window (on the window's own thread).
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
        (void)message;
        (void)wParam;
        (void)lParam;
        return 0;
    }

    // The handle that timers and the arm library are given for this window.
    HWND m_hWnd = nullptr;
};

class PLATFORM_API CDialog : public CWnd {};

// One application object per process, as in the class library: the first one
// constructed becomes the one AfxGetApp() answers.
class PLATFORM_API CWinApp : public CObject {
public:
    CWinApp();
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The application's main window, or null.
    CWnd* m_pMainWnd = nullptr;
};

PLATFORM_API CWinApp* AfxGetApp();
// The application's main window, or null.
PLATFORM_API CWnd* AfxGetMainWnd();
