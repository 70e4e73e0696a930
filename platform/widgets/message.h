#pragma once
// Window messages with Windows' numbers, and sending them across threads.
//
// SendMessageW runs the target's WindowProc on the window's thread and waits
// for its result: directly when the caller is on that thread, otherwise as a
// blocking queued call. PostMessageW queues the call and returns at once;
// queued calls to one thread run in the order they were posted. A CFrameWnd's
// thread is its widget's; any other CWnd (such as the host's main window)
// belongs to the thread of the Qt application object. Without a Qt
// application object both run the call at once on the calling thread.

#include <functional>

#include "platform/types.h"
#include "platform/window.h"

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_RBUTTONUP = 0x0205;

// WM_SIZE types.
constexpr UINT SIZE_RESTORED = 0;
constexpr UINT SIZE_MINIMIZED = 1;
constexpr UINT SIZE_MAXIMIZED = 2;

// WM_SYSCOMMAND ids (the low four bits are the system's own).
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

// Scroll bars and scroll requests (WM_HSCROLL, WM_VSCROLL low word).
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr UINT SB_LINEUP = 0;
constexpr UINT SB_LINELEFT = 0;
constexpr UINT SB_LINEDOWN = 1;
constexpr UINT SB_LINERIGHT = 1;
constexpr UINT SB_PAGEUP = 2;
constexpr UINT SB_PAGELEFT = 2;
constexpr UINT SB_PAGEDOWN = 3;
constexpr UINT SB_PAGERIGHT = 3;
constexpr UINT SB_THUMBPOSITION = 4;
constexpr UINT SB_THUMBTRACK = 5;
constexpr UINT SB_TOP = 6;
constexpr UINT SB_LEFT = 6;
constexpr UINT SB_BOTTOM = 7;
constexpr UINT SB_RIGHT = 7;
constexpr UINT SB_ENDSCROLL = 8;

// Mouse key state (WM_RBUTTONUP wParam).
constexpr UINT MK_LBUTTON = 0x0001;
constexpr UINT MK_RBUTTON = 0x0002;
constexpr UINT MK_SHIFT = 0x0004;
constexpr UINT MK_CONTROL = 0x0008;
constexpr UINT MK_MBUTTON = 0x0010;

// Virtual-key codes; letters and digits are their upper-case ASCII codes.
constexpr UINT VK_BACK = 8;
constexpr UINT VK_TAB = 9;
constexpr UINT VK_RETURN = 13;
constexpr UINT VK_SHIFT = 16;
constexpr UINT VK_CONTROL = 17;
constexpr UINT VK_MENU = 18;
constexpr UINT VK_PAUSE = 19;
constexpr UINT VK_ESCAPE = 27;
constexpr UINT VK_SPACE = 32;
constexpr UINT VK_PRIOR = 33;
constexpr UINT VK_NEXT = 34;
constexpr UINT VK_END = 35;
constexpr UINT VK_HOME = 36;
constexpr UINT VK_LEFT = 37;
constexpr UINT VK_UP = 38;
constexpr UINT VK_RIGHT = 39;
constexpr UINT VK_DOWN = 40;
constexpr UINT VK_SNAPSHOT = 44;
constexpr UINT VK_INSERT = 45;
constexpr UINT VK_DELETE = 46;
constexpr UINT VK_F1 = 112;
constexpr UINT VK_SCROLL = 145;

constexpr WORD LOWORD(std::uintptr_t value) {
    return static_cast<WORD>(value & 0xFFFF);
}
constexpr WORD HIWORD(std::uintptr_t value) {
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}
constexpr WPARAM MAKEWPARAM(int low, int high) {
    return static_cast<WPARAM>((static_cast<DWORD>(high & 0xFFFF) << 16) |
                               static_cast<DWORD>(low & 0xFFFF));
}
constexpr LPARAM MAKELPARAM(int low, int high) {
    return static_cast<LPARAM>((static_cast<DWORD>(high & 0xFFFF) << 16) |
                               static_cast<DWORD>(low & 0xFFFF));
}
// Signed coordinates of a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM value) {
    return static_cast<std::int16_t>(LOWORD(value));
}
constexpr int GET_Y_LPARAM(LPARAM value) {
    return static_cast<std::int16_t>(HIWORD(value));
}

// Runs window->WindowProc(message, ...) on the window's thread and returns
// its result; a null window gives 0.
PLATFORM_API LRESULT SendMessageW(CWnd* window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues window->WindowProc(message, ...) for the window's thread. FALSE
// for a null window.
PLATFORM_API BOOL PostMessageW(CWnd* window, UINT message, WPARAM wParam, LPARAM lParam);

namespace platform {

// Runs work on the window's thread (window null: the Qt application's
// thread) and waits for it.
PLATFORM_API void RunOnWindowThread(const CWnd* window, const std::function<void()>& work);
// As RunOnWindowThread, but waits at most the given milliseconds. The call
// keeps its own copy of work, which still runs on the window's thread when
// the wait gives up; so work captures nothing of the caller's stack. True
// when work has run.
PLATFORM_API bool RunOnWindowThreadFor(const CWnd* window, std::function<void()> work,
                                       DWORD milliseconds);
// True when the caller is on the window's thread (see above).
PLATFORM_API bool OnWindowThread(const CWnd* window);

}  // namespace platform
