#pragma once
// The class library's frame window over Qt Widgets.
//
// A CFrameWnd is a top-level Qt window holding a client area and both scroll
// bars. Qt's events reach WindowProc as Windows messages with Windows' codes
// (virtual keys, scroll requests, size types, system commands), and
// WindowProc hands them to the handlers named as on Windows (OnSize,
// OnPaint, ...), which a derived class overrides. A handler that is not
// overridden gives the message its default processing.
//
// Threads: the window lives on the thread of the Qt application object (the
// user-interface thread), where its messages run. Its operations may be
// called from any thread; called elsewhere, they run on the window's thread
// while the caller waits. Creation fails (FALSE) when there is no
// QApplication.
//
// Differences from Windows, chosen for a stable client area: both scroll
// bars are always shown, and a bar whose range is empty is disabled rather
// than hidden, so setting a range never resizes the client area.

#include <functional>
#include <string>

#include "platform/types.h"
#include "platform/widgets/gdi.h"
#include "platform/widgets/message.h"
#include "platform/window.h"

class QWidget;

namespace platform::widgets {
class FrameWidget;
}

// Window styles, as on Windows.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;

// SetWindowPos flags.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;

// A default position and size, chosen by the window system.
constexpr LONG CW_USEDEFAULT = static_cast<LONG>(0x80000000);

struct CREATESTRUCTW {
    const wchar_t* lpszName = nullptr;
    DWORD style = 0;
    DWORD dwExStyle = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};
using LPCREATESTRUCT = CREATESTRUCTW*;

class CScrollBar;

class PLATFORM_API CFrameWnd : public CWnd {
public:
    CFrameWnd();
    // Destroys the window (on the window's thread) if it still exists.
    ~CFrameWnd() override;

    // Let the window system choose position and size.
    static const RECT rectDefault;
    // Insert-after markers of SetWindowPos: the top-most and the normal layer.
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    // Creates the (hidden) window; WM_CREATE reaches OnCreate before this
    // returns. Returns FALSE when there is no QApplication or OnCreate
    // returned -1. parent and menu are not supported and must be null / 0.
    BOOL Create(const wchar_t* className, const wchar_t* windowName,
                DWORD style = WS_OVERLAPPEDWINDOW, const RECT& rect = rectDefault,
                CWnd* parent = nullptr, const wchar_t* menuName = nullptr, DWORD exStyle = 0);

    // --- Window operations (any thread) ---------------------------------------

    BOOL IsWindowCreated() const;
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    void SetWindowTextW(const wchar_t* text);
    std::wstring GetWindowTextW() const;
    // Screen pixels; right and bottom are exclusive, as on Windows.
    void GetWindowRect(RECT* rect) const;
    // Client area: left and top 0.
    void GetClientRect(RECT* rect) const;
    void ClientToScreen(POINT* point) const;
    BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    // insertAfter &wndTopMost / &wndNoTopMost moves the window to that layer.
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    DWORD GetExStyle() const;

    // Scroll bars: bar SB_HORZ or SB_VERT.
    void SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw = TRUE);
    int SetScrollPos(int bar, int pos, BOOL redraw = TRUE);
    int GetScrollPos(int bar) const;
    void GetScrollRange(int bar, int* minPos, int* maxPos) const;

    // Client-area painting.
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    // Repaints what is invalid now, before returning.
    void UpdateWindow();
    // Moves the client area's pixels by dx, dy and invalidates what that
    // uncovers.
    void ScrollWindow(int dx, int dy);

    // A device context for measuring (no painting); release it with
    // ReleaseDC.
    CDC* GetDC();
    int ReleaseDC(CDC* dc);

    // The desktop (primary screen) rectangle, screen pixels.
    static RECT GetDesktopRect();

    // --- Messages --------------------------------------------------------------

    // Decodes the message and calls the handler below.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The default processing of a message.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // The real widgets: the top-level window (a host raises it), and for
    // tests the client area and the scroll bars.
    QWidget* Widget() const;        // the top-level window
    QWidget* ClientWidget() const;  // the client area (takes the keyboard)
    QWidget* ScrollBarWidget(int bar) const;

protected:
    virtual int OnCreate(LPCREATESTRUCT createStruct);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnPaint();
    virtual void OnVScroll(UINT code, UINT pos, CScrollBar* scrollBar);
    virtual void OnHScroll(UINT code, UINT pos, CScrollBar* scrollBar);
    virtual void OnClose();
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    virtual void OnRButtonUp(UINT flags, POINT point);
    virtual void OnKeyDown(UINT key, UINT repeatCount, UINT flags);
    virtual void OnKeyUp(UINT key, UINT repeatCount, UINT flags);
    virtual void OnChar(UINT ch, UINT repeatCount, UINT flags);
    // The command id is LOWORD(wParam). TRUE when handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    // The default processing of the message being handled now.
    LRESULT Default();

private:
    friend class platform::widgets::FrameWidget;
    friend class CPaintDC;

    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    platform::widgets::FrameWidget* frame_ = nullptr;
    DWORD exStyle_ = 0;
    Message current_{0, 0, 0};
};
