// The terminal window's commands: context menu, keys, pause, top-most
// switch, font choice, saving the history, typed input and closing.

#include <atomic>
#include <cstdio>
#include <ctime>

#include "kovra/terminal/terminal.h"
#include "platform/textfile.h"
#include "platform/widgets/file_dialog.h"
#include "platform/widgets/font_dialog.h"
#include "platform/widgets/menu.h"
#include "platform/widgets/message.h"

namespace {

std::atomic<CTerminal::CalendarClock> calendarClock{nullptr};

std::time_t CalendarNow() {
    if (CTerminal::CalendarClock clock = calendarClock.load(std::memory_order_acquire)) {
        return clock();
    }
    return std::time(nullptr);
}

// One UTF-16 little-endian code unit.
void PutUnit(std::FILE* file, unsigned unit) {
    std::fputc(static_cast<int>(unit & 0xFF), file);
    std::fputc(static_cast<int>((unit >> 8) & 0xFF), file);
}

// wchar_t holds whole code points here; UTF-16 needs a pair above U+FFFF.
void PutUtf16(std::FILE* file, wchar_t ch) {
    const auto code = static_cast<std::uint32_t>(ch);
    if (code > 0xFFFF && code <= 0x10FFFF) {
        const std::uint32_t rest = code - 0x10000;
        PutUnit(file, 0xD800 + (rest >> 10));
        PutUnit(file, 0xDC00 + (rest & 0x3FF));
    } else {
        PutUnit(file, code > 0x10FFFF ? 0xFFFD : code);
    }
}

}  // namespace

void CTerminal::SetCalendarClockForTest(CalendarClock clock) {
    calendarClock.store(clock, std::memory_order_release);
}

void CTerminal::OnRButtonUp(UINT flags, POINT point) {
    (void)flags;
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenuW(MF_STRING, kCommandClear, L"&Clear\tDel");
    menu.AppendMenuW(MF_STRING, kCommandTopMost, L"&Top most\tAlt+F4");
    menu.AppendMenuW(MF_STRING, kCommandPause, L"&Pause\tScroll Lock");
    menu.AppendMenuW(MF_SEPARATOR);
    menu.AppendMenuW(MF_STRING, kCommandFont, L"&Font...");
    menu.AppendMenuW(MF_STRING, kCommandSave, L"&Save...\tPrtSc");
    menu.CheckMenuItem(kCommandPause, paused.load() ? MF_CHECKED : MF_UNCHECKED);
    menu.CheckMenuItem(kCommandTopMost, topMost ? MF_CHECKED : MF_UNCHECKED);
    ClientToScreen(&point);
    // The host's main window learns that a menu is about to open (what it
    // does with that is its own affair), and has handled it before it shows.
    if (CWnd* mainWindow = AfxGetMainWnd()) SendMessageW(mainWindow, kMenuNotifyMessage, 1, 0);
    menu.TrackPopupMenu(TPM_RIGHTALIGN | TPM_RIGHTBUTTON, point.x, point.y, this);
    menu.DestroyMenu();
}

BOOL CTerminal::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case kCommandClear:
            ClearHistory();
            return TRUE;
        case kCommandPause:
            TogglePause();
            return TRUE;
        case kCommandTopMost:
            ToggleTopMost();
            return TRUE;
        case kCommandFont:
            ChooseTerminalFont();
            return TRUE;
        case kCommandSave:
            SaveSnippet();
            return TRUE;
        default:
            return CFrameWnd::OnCommand(wParam, lParam);
    }
}

void CTerminal::ClearHistory() {
    // Text queued before the command is part of what is cleared.
    DrainQueuedText();
    ClearHistoryLines();
    SizeHandling(SIZE_RESTORED, clientWidth, clientHeight);
}

void CTerminal::TogglePause() {
    if (!paused.load(std::memory_order_acquire)) {
        pauseStart = CalendarNow();
        AddText(L"\x01<<pausing>>", -1);
        paused.store(TRUE, std::memory_order_release);
        UpdateTitle();
        return;
    }
    double elapsed = std::difftime(CalendarNow(), pauseStart);
    const int hours = static_cast<int>(elapsed * 0.0002777777777777778);
    elapsed -= hours * 3600;
    const int minutes = static_cast<int>(elapsed * 0.016666666666666666);
    const int seconds = static_cast<int>(elapsed - minutes * 60);
    // The carriage return must empty the "<<pausing>>" line, so it is not
    // ignored for this one line.
    const std::uint16_t savedMode = inputMode;
    inputMode = static_cast<std::uint16_t>(inputMode & ~4u);
    paused.store(FALSE, std::memory_order_release);
    Printf(L"\r<<paused %02d:%02d:%02d>>\n", hours, minutes, seconds);
    inputMode = savedMode;
    UpdateTitle();
}

void CTerminal::ToggleTopMost() {
    topMost = !topMost;
    SetWindowPos(topMost ? &wndTopMost : &wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    UpdateTitle();
}

void CTerminal::ChooseTerminalFont() {
    CFontDialog dialog(
        &font,
        CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT | CF_SCRIPTSONLY | CF_FORCEFONTEXIST,
        nullptr, this);
    dialog.m_cf.rgbColors = textColour;
    if (dialog.DoModal() != IDOK) return;
    textColour = dialog.GetColor();
    dialog.GetCurrentFont(&font);
    StoreFont(true);
    MeasureFont();
    SizeHandling(SIZE_RESTORED, clientWidth, clientHeight);
}

void CTerminal::SaveSnippet() {
    CFileDialog dialog(FALSE, L".txt", L"Snippet.txt", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       L"Text files (*.txt)|*.txt||", AfxGetMainWnd());
    if (dialog.DoModal() != IDOK) return;
    const std::wstring path = dialog.GetPathName();
    std::FILE* file = platform::OpenFile(path.c_str(), L"wb");
    if (file == nullptr) return;  // not reported, as on the system
    DrainQueuedText();
    for (const std::wstring& line : history) {
        for (wchar_t ch : line) PutUtf16(file, ch);
        PutUtf16(file, L'\r');
        PutUtf16(file, L'\n');
    }
    std::fclose(file);
    // The path is an argument, so a percent sign in it is written as it is.
    Printf(L"\n<<%s>>\n", path.c_str());
}

void CTerminal::OnKeyUp(UINT key, UINT repeatCount, UINT flags) {
    switch (key) {
        case VK_SNAPSHOT:
            SaveSnippet();
            break;
        case VK_DELETE:
            ClearHistory();
            break;
        case VK_SCROLL:
            TogglePause();
            break;
        case VK_RETURN:
            // Enter counts once per press: by its character message when the
            // window gets one, which sets the flag for good, else here.
            if ((keyFlags & 1) == 0) {
                OnChar(VK_RETURN, 1, 0);
                keyFlags ^= 1;
            }
            break;
        default:
            CFrameWnd::OnKeyUp(key, repeatCount, flags);
            break;
    }
}

void CTerminal::OnKeyDown(UINT key, UINT repeatCount, UINT flags) {
    switch (key) {
        case VK_PRIOR:
            OnVScroll(SB_PAGEUP, 0, nullptr);
            break;
        case VK_NEXT:
            OnVScroll(SB_PAGEDOWN, 0, nullptr);
            break;
        case VK_UP:
            OnVScroll(SB_LINEUP, 0, nullptr);
            break;
        case VK_DOWN:
            OnVScroll(SB_LINEDOWN, 0, nullptr);
            break;
        default:
            CFrameWnd::OnKeyDown(key, repeatCount, flags);
            break;
    }
}

void CTerminal::OnChar(UINT ch, UINT repeatCount, UINT flags) {
    if (ch == 13) keyFlags |= 1;
    if (inputMode == 0) {
        CFrameWnd::OnChar(ch, repeatCount, flags);
        return;
    }
    if (ch <= 127) {
        if (inputMode & 1) inputText.push_back(static_cast<wchar_t>(ch));
        if (inputMode & 2) {
            const wchar_t echo = ch == 13 ? L'\n' : static_cast<wchar_t>(ch);
            AddText(&echo, 1);
        }
    } else {
        CFrameWnd::OnChar(ch, repeatCount, flags);
    }
    if (charCallback != nullptr) charCallback(static_cast<wchar_t>(ch));
}

void CTerminal::OnClose() {
    // The window never closes: with an owner, the owner decides; without
    // one, closing switches the top-most layer.
    if (owner != nullptr) {
        PostMessageW(owner, WM_COMMAND, closeCommand, 0);
    } else {
        ToggleTopMost();
    }
}

void CTerminal::OnSysCommand(UINT id, LPARAM lParam) {
    if ((id & 0xFFF0) == SC_MAXIMIZE) {
        // Maximising gives the widest allowed window instead.
        SizeHandling(SIZE_RESTORED, maxClientWidth + 1, clientHeight);
        return;
    }
    CFrameWnd::OnSysCommand(id, lParam);
}
