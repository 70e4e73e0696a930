// The terminal window: showing and hiding, the line history, painting,
// sizing, scrolling, and the stored font and placement.

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kovra/host/regeditor.h"
#include "kovra/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "platform/timer.h"
#include "platform/widgets/gdi.h"
#include "platform/widgets/message.h"

namespace {

constexpr const wchar_t* kHistorySection = L"CTerminal History";

// These names keep their placement under their own key; any other window
// shares "DebugWindowName" / "DebugWindowSize".
bool IsStandardName(const std::wstring& name) {
    static const wchar_t* const kStandard[] = {L"Terminal Window", L"Interface",
                                               L"Controller Terminal"};
    return std::any_of(std::begin(kStandard), std::end(kStandard), [&](const wchar_t* standard) {
        return platform::EqualNoCase(standard, name);
    });
}

// The leading whole number of a text, as the C library's _wtoi reads it.
LONG LeadingNumber(const wchar_t* text) {
    const long long value = platform::ReadInteger(text);
    return static_cast<LONG>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

int CTerminal::ShowTerminal(const wchar_t* name, BOOL top, CWnd* ownerWindow, UINT command) {
    Sleep(kLifecyclePause);
    if (!terminalMutex.Lock(kMutexTimeout)) return 1;
    Sleep(kLifecyclePause);
    if (windowState.load(std::memory_order_acquire) == 1) {
        terminalMutex.Unlock();
        return 0;
    }
    const std::wstring title = name != nullptr ? name : L"";
    // The window belongs to the user-interface thread, whichever thread
    // asks for it.
    if (platform::OnWindowThread(nullptr)) {
        if (ShowOnWindowThread(title, top, ownerWindow, command) == 0) {
            terminalMutex.Unlock();
            return 0;
        }
        Sleep(kLifecyclePause);
        terminalMutex.Unlock();
        Sleep(kLifecyclePause);
        return 1;
    }
    // Another thread does not hold the mutex while it waits for the window's
    // thread, which may itself be waiting for the mutex to print: the
    // window's thread takes the mutex for the work, and the wait is bounded
    // as the output's is. A show still pending then is reported as done.
    Sleep(kLifecyclePause);
    terminalMutex.Unlock();
    Sleep(kLifecyclePause);
    auto result = std::make_shared<std::atomic<int>>(1);
    const bool ran = platform::RunOnWindowThreadFor(
        nullptr,
        [this, title, top, ownerWindow, command, result] {
            if (!terminalMutex.Lock(kMutexTimeout)) return;
            result->store(windowState.load(std::memory_order_acquire) == 1
                              ? 0
                              : ShowOnWindowThread(title, top, ownerWindow, command));
            terminalMutex.Unlock();
        },
        kMutexTimeout);
    return ran ? result->load() : 1;
}

int CTerminal::ShowOnWindowThread(const std::wstring& title, BOOL top, CWnd* ownerWindow,
                                  UINT command) {
    if (windowState.load(std::memory_order_acquire) == 0) {
        windowName = title;
        topMost = top;
        const RECT rect = LoadPlacement(windowName.c_str());
        const DWORD style = WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL;
        if (!Create(nullptr, windowName.c_str(), style, rect, nullptr, nullptr,
                    topMost ? WS_EX_TOPMOST : 0)) {
            return 0;
        }
        UpdateTitle();
        RECT window;
        RECT client;
        GetWindowRect(&window);
        GetClientRect(&client);
        frameExtraWidth = static_cast<std::int16_t>((window.right - window.left) - client.right);
        clientWidth = static_cast<std::int16_t>(client.right);
        clientHeight = static_cast<std::int16_t>(client.bottom);
        SizeHandling(SIZE_RESTORED, clientWidth, clientHeight);
    }
    windowState.store(1, std::memory_order_release);
    ShowWindow(SW_SHOW);
    owner = ownerWindow;
    closeCommand = command;
    return 1;
}

void CTerminal::HideTerminal() {
    Sleep(kLifecyclePause);
    if (!terminalMutex.Lock(kMutexTimeout)) return;
    Sleep(kLifecyclePause);
    if (platform::OnWindowThread(this)) {
        HideOnWindowThread();
        Sleep(kLifecyclePause);
        terminalMutex.Unlock();
        Sleep(kLifecyclePause);
        return;
    }
    // As ShowTerminal: the window's thread takes the mutex for the work.
    Sleep(kLifecyclePause);
    terminalMutex.Unlock();
    Sleep(kLifecyclePause);
    platform::RunOnWindowThreadFor(
        this,
        [this] {
            if (!terminalMutex.Lock(kMutexTimeout)) return;
            HideOnWindowThread();
            terminalMutex.Unlock();
        },
        kMutexTimeout);
}

void CTerminal::HideOnWindowThread() {
    paused.store(FALSE, std::memory_order_release);
    // A window that was never made stays "never created", so that the next
    // ShowTerminal makes it instead of showing nothing.
    if (windowState.load(std::memory_order_acquire) != 0) {
        windowState.store(-1, std::memory_order_release);
    }
    {
        std::lock_guard lock(queueMutex);
        queuedText.clear();
    }
    ClearHistoryLines();
    if (IsWindowCreated()) {
        UpdateTitle();  // the pause ended with the hide
        ShowWindow(SW_HIDE);
    }
}

int CTerminal::AddText(const wchar_t* text, int length) {
    if (text == nullptr) return -1;
    // The filter looks at the first 100 characters only, and never past the
    // given length: a single typed character comes without a terminator.
    wchar_t scratch[kFilterTextSize] = {};
    const int limit = length < 0 || length > kFilterTextSize - 1 ? kFilterTextSize - 1 : length;
    int count = 0;
    while (count < limit && text[count] != L'\0') {
        scratch[count] = text[count];
        ++count;
    }
    if (IsSuppressed(scratch)) return 0;

    const std::int16_t state = windowState.load(std::memory_order_acquire);
    if (state == 0) return 0;
    if (paused.load(std::memory_order_acquire) || state < 1) return -1;
    if (length < 0) length = static_cast<int>(std::wcslen(text));

    if (platform::OnWindowThread(this)) {
        // Text queued by other threads took the mutex before this one.
        DrainQueuedText();
        AppendText(text, length);
        SizeHandling(SIZE_RESTORED, clientWidth, clientHeight);
        return length;
    }
    bool post = false;
    {
        std::lock_guard lock(queueMutex);
        queuedText.emplace_back(text, static_cast<std::size_t>(length));
        post = !drainPosted;
        drainPosted = true;
    }
    // One message serves every text queued before it runs.
    if (post) PostMessageW(this, kDrainMessage, 0, 0);
    return length;
}

void CTerminal::DrainQueuedText() {
    std::vector<std::wstring> texts;
    {
        std::lock_guard lock(queueMutex);
        texts.swap(queuedText);
        drainPosted = false;
    }
    for (const std::wstring& text : texts) AppendText(text.data(), static_cast<int>(text.size()));
}

namespace {

// The terminals whose drain waits for a timer, by the timer's id.
std::mutex drainTimersMutex;
std::map<UINT_PTR, CTerminal*>& DrainTimers() {
    // Never destroyed: a terminal may be destroyed by a static destructor.
    static auto* timers = new std::map<UINT_PTR, CTerminal*>;
    return *timers;
}

}  // namespace

void CTerminal::CancelDrainTimer() {
    if (drainTimer == 0) return;
    {
        const std::lock_guard lock(drainTimersMutex);
        DrainTimers().erase(drainTimer);
    }
    KillTimer(nullptr, drainTimer);
    drainTimer = 0;
}

bool CTerminal::TextWaiting() {
    const std::lock_guard lock(queueMutex);
    return drainPosted || !queuedText.empty();
}

void CTerminal::DrainWhenDue() {
    if (drainTimer != 0) return;  // the timer takes this text too
    const auto now = std::chrono::steady_clock::now();
    const auto due = lastDrain + std::chrono::milliseconds(kDrainIntervalMs);
    if (now >= due) {
        DrainNow();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    drainTimer = SetTimer(nullptr, 0, static_cast<UINT>(wait), &CTerminal::DrainTimerProc);
    const std::lock_guard lock(drainTimersMutex);
    DrainTimers()[drainTimer] = this;
}

void CTerminal::DrainTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time) {
    (void)window;
    (void)message;
    (void)time;
    CTerminal* terminal = nullptr;
    {
        const std::lock_guard lock(drainTimersMutex);
        const auto it = DrainTimers().find(id);
        if (it == DrainTimers().end()) return;
        terminal = it->second;
        DrainTimers().erase(it);
    }
    KillTimer(nullptr, id);
    terminal->drainTimer = 0;
    terminal->DrainNow();
}

void CTerminal::DrainNow() {
    lastDrain = std::chrono::steady_clock::now();
    DrainQueuedText();
    if (windowState.load(std::memory_order_acquire) == 1) {
        SizeHandling(SIZE_RESTORED, clientWidth, clientHeight);
    }
}

LRESULT CTerminal::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kDrainMessage) {
        DrainWhenDue();
        return 0;
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}

void CTerminal::AppendText(const wchar_t* text, int length) {
    const auto reached = [this] {
        return static_cast<int>(history.back().size()) >= maxLineLength;
    };
    for (int i = 0; i < length; ++i) {
        const wchar_t ch = text[i];
        std::wstring& line = history.back();
        switch (ch) {
            case 1:  // start-of-line mark
                if (!line.empty()) FinishLine();
                break;
            case 8:
                if (!line.empty()) line.pop_back();
                break;
            case 9:
                // Tab stops every four columns; a tab that reaches the end of
                // the line ends it and drops its remaining blanks.
                do {
                    line.push_back(L' ');
                    if (reached()) {
                        FinishLine();
                        break;
                    }
                } while (line.size() % 4 != 0);
                break;
            case 10:
                FinishLine();
                break;
            case 13:
                if ((inputMode & 4) == 0) line.clear();
                break;
            default:
                line.push_back(ch);
                break;
        }
        if (reached()) FinishLine();
    }
}

void CTerminal::FinishLine() {
    history.emplace_back();
    // The new current line always stays, whatever maxLines says.
    while (static_cast<int>(history.size()) >= maxLines && history.size() > 1) history.pop_front();
    vScrollPos = static_cast<int>(history.size());
}

void CTerminal::ClearHistoryLines() {
    history.clear();
    history.emplace_back();
}

void CTerminal::UpdateTitle() {
    std::wstring title = topMost ? L"-" : L"";
    title += windowName;
    if (paused.load(std::memory_order_acquire)) title += L"...";
    SetWindowTextW(title.c_str());
}

void CTerminal::MeasureFont() {
    CFont displayFont;
    displayFont.CreateFontIndirectW(&font);
    CDC* dc = GetDC();
    CFont* previous = dc->SelectObject(&displayFont);
    TEXTMETRICW metrics;
    dc->GetTextMetrics(&metrics);
    dc->SelectObject(previous);
    ReleaseDC(dc);

    // The fields are 8 bits wide; a zero would divide the size handling by
    // zero, so a font beyond their range is measured at their limit.
    charWidth = static_cast<std::uint8_t>(std::clamp<LONG>(metrics.tmAveCharWidth, 1, 255));
    const int factor = (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0 ? 3 : 2;
    capsWidth = static_cast<std::int16_t>(factor * charWidth / 2);
    lineHeight = static_cast<std::uint8_t>(
        std::clamp<LONG>(metrics.tmHeight + metrics.tmExternalLeading, 1, 255));
    const long long widest = static_cast<long long>(maxLineLength + 1) * capsWidth;
    maxClientWidth = static_cast<std::int16_t>(std::clamp<long long>(widest, 0, INT16_MAX));
}

void CTerminal::StoreFont(bool save) {
    if (save) {
        wchar_t text[256];
        FormatWide(text, 256, L"%lx %ld %ld %ld %ld %ld %d %d %d %d %d %d %d %d %s", textColour,
                   font.lfHeight, font.lfWidth, font.lfEscapement, font.lfOrientation,
                   font.lfWeight, font.lfItalic, font.lfUnderline, font.lfStrikeOut, font.lfCharSet,
                   font.lfOutPrecision, font.lfClipPrecision, font.lfQuality, font.lfPitchAndFamily,
                   font.lfFaceName);
        WriteRegString(kHistorySection, L"Font", text, false);
        return;
    }

    const std::wstring value = GetRegString(kHistorySection, L"Font", nullptr);
    // Fourteen numbers, the first in hexadecimal, each followed by one blank;
    // the face name is the rest.
    long long numbers[14] = {};
    const wchar_t* at = value.c_str();
    bool usable = !value.empty();
    for (int i = 0; usable && i < 14; ++i) {
        wchar_t* end = nullptr;
        numbers[i] = platform::ReadInteger(at, &end, i == 0 ? 16 : 10);
        if (end == at) {
            usable = false;
            break;
        }
        at = end;
        if (*at == L' ') {
            ++at;
        } else if (*at != L'\0' || i < 13) {
            usable = false;
        }
    }
    if (!usable) {
        // Missing or unreadable: the system's fixed-pitch font in the
        // window-text colour.
        textColour = GetSysColor(COLOR_WINDOWTEXT);
        CFont stock;
        stock.CreateStockObject(ANSI_FIXED_FONT);
        stock.GetLogFont(&font);
        return;
    }
    textColour = static_cast<COLORREF>(numbers[0]);
    font.lfHeight = static_cast<LONG>(numbers[1]);
    font.lfWidth = static_cast<LONG>(numbers[2]);
    font.lfEscapement = static_cast<LONG>(numbers[3]);
    font.lfOrientation = static_cast<LONG>(numbers[4]);
    font.lfWeight = static_cast<LONG>(numbers[5]);
    font.lfItalic = static_cast<BYTE>(numbers[6]);
    font.lfUnderline = static_cast<BYTE>(numbers[7]);
    font.lfStrikeOut = static_cast<BYTE>(numbers[8]);
    font.lfCharSet = static_cast<BYTE>(numbers[9]);
    font.lfOutPrecision = static_cast<BYTE>(numbers[10]);
    font.lfClipPrecision = static_cast<BYTE>(numbers[11]);
    font.lfQuality = static_cast<BYTE>(numbers[12]);
    font.lfPitchAndFamily = static_cast<BYTE>(numbers[13]);
    const std::size_t faceLength = std::min<std::size_t>(std::wcslen(at), LF_FACESIZE - 1);
    std::wmemcpy(font.lfFaceName, at, faceLength);
    font.lfFaceName[faceLength] = L'\0';
}

void CTerminal::SavePlacement() {
    if (!IsWindowCreated()) return;
    RECT window;
    GetWindowRect(&window);
    const RECT desktop = GetDesktopRect();
    if (window.top >= desktop.bottom || window.left >= desktop.right || window.left < 0 ||
        window.top < 0) {
        return;
    }
    wchar_t text[64];
    FormatWide(text, 64, L"%d %d %d %d", window.left, window.top, window.right, window.bottom);
    // The store ignores a value that did not change, so storing on every
    // addition of text costs no disk write.
    if (IsStandardName(windowName)) {
        WriteRegString(kHistorySection, windowName.c_str(), text, false);
    } else {
        WriteRegString(kHistorySection, L"DebugWindowName", windowName.c_str(), false);
        WriteRegString(kHistorySection, L"DebugWindowSize", text, false);
    }
}

RECT CTerminal::LoadPlacement(const wchar_t* name) const {
    const std::wstring windowKey = name != nullptr ? name : L"";
    const std::wstring key = IsStandardName(windowKey) ? windowKey : L"DebugWindowSize";
    const std::wstring value = GetRegString(kHistorySection, key.c_str(), nullptr);
    if (value.empty()) return rectDefault;
    LONG numbers[4];
    const wchar_t* at = value.c_str();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            // A value with fewer blanks than numbers is unusable.
            const wchar_t* blank = std::wcschr(at, L' ');
            if (blank == nullptr) return rectDefault;
            at = blank + 1;
        }
        if (i == 3 && *at == L'\0') return rectDefault;
        numbers[i] = LeadingNumber(at);
    }
    return RECT{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// --- Messages ------------------------------------------------------------------

int CTerminal::OnCreate(LPCREATESTRUCT createStruct) {
    (void)createStruct;
    StoreFont(false);
    MeasureFont();
    return 0;
}

void CTerminal::OnSize(UINT type, int cx, int cy) {
    SizeHandling(type, cx, cy);
}

void CTerminal::SizeHandling(UINT type, int cx, int cy) {
    if (cx > maxClientWidth) {
        // The move sends its own size message, which does the rest.
        RECT window;
        GetWindowRect(&window);
        MoveWindow(window.left, window.top, frameExtraWidth + maxClientWidth,
                   window.bottom - window.top, TRUE);
    } else if (windowState.load(std::memory_order_acquire) == 1) {
        clientWidth = static_cast<std::int16_t>(cx);
        clientHeight = static_cast<std::int16_t>(cy);
        vScrollMax = std::max(0, static_cast<int>(history.size()) - cy / lineHeight);
        hScrollMax = std::max(0, (maxClientWidth - cx) / charWidth);
        vScrollPos = std::min(vScrollPos, vScrollMax);
        hScrollPos = std::min(hScrollPos, hScrollMax);
        SetScrollRange(SB_VERT, 0, vScrollMax, FALSE);
        SetScrollPos(SB_VERT, vScrollPos, TRUE);
        SetScrollRange(SB_HORZ, 0, hScrollMax, FALSE);
        SetScrollPos(SB_HORZ, hScrollPos, TRUE);
        Invalidate();
    }
    if (type != SIZE_MINIMIZED && type != SIZE_MAXIMIZED) SavePlacement();
}

void CTerminal::OnPaint() {
    CPaintDC dc(this);
    CFont displayFont;
    displayFont.CreateFontIndirectW(&font);
    CFont* previous = dc.SelectObject(&displayFont);
    dc.SetTextColor(textColour);
    dc.SetBkColor(GetSysColor(COLOR_WINDOW));
    dc.SetTextAlign(TA_LEFT | TA_TOP);

    // Only the lines that meet the area to repaint, with one line to spare
    // on each side for a line cut by its edges.
    const int lines = static_cast<int>(history.size());
    const int first = std::max(0, dc.m_ps.rcPaint.top / lineHeight + vScrollPos - 1);
    const int end = std::min(lines, dc.m_ps.rcPaint.bottom / lineHeight + vScrollPos + 1);
    const int x = -(charWidth * hScrollPos);
    for (int i = first; i < end; ++i) {
        const std::wstring& line = history[static_cast<std::size_t>(i)];
        dc.TextOutW(x, (i - vScrollPos) * lineHeight, line.c_str(), static_cast<int>(line.size()));
    }
    dc.SelectObject(previous);
}

void CTerminal::OnVScroll(UINT code, UINT pos, CScrollBar* scrollBar) {
    (void)scrollBar;
    const int page = std::max(1, clientHeight / lineHeight);
    int delta = 0;
    switch (code) {
        case SB_LINEUP:
            delta = -1;
            break;
        case SB_LINEDOWN:
            delta = 1;
            break;
        case SB_PAGEUP:
            delta = -page;
            break;
        case SB_PAGEDOWN:
            delta = page;
            break;
        case SB_THUMBTRACK:
            delta = static_cast<int>(pos) - vScrollPos;
            break;
        case SB_TOP:
            delta = -vScrollPos;
            break;
        case SB_BOTTOM:
            delta = vScrollMax - vScrollPos;
            break;
        default:
            break;  // thumb position, end of scroll
    }
    delta = std::clamp(delta, -vScrollPos, vScrollMax - vScrollPos);
    if (delta == 0) return;
    vScrollPos += delta;
    ScrollWindow(0, -lineHeight * delta);
    SetScrollPos(SB_VERT, vScrollPos, TRUE);
    UpdateWindow();
}

void CTerminal::OnHScroll(UINT code, UINT pos, CScrollBar* scrollBar) {
    (void)scrollBar;
    const int page = (clientWidth / charWidth) / 8;
    int delta = 0;
    switch (code) {
        case SB_LINELEFT:
            delta = -1;
            break;
        case SB_LINERIGHT:
            delta = 1;
            break;
        case SB_PAGELEFT:
            delta = -page;
            break;
        case SB_PAGERIGHT:
            delta = page;
            break;
        case SB_THUMBPOSITION:
            delta = static_cast<int>(pos) - hScrollPos;
            break;
        default:
            break;  // thumb track, left, right, end of scroll
    }
    delta = std::clamp(delta, -hScrollPos, hScrollMax - hScrollPos);
    if (delta == 0) return;
    hScrollPos += delta;
    ScrollWindow(-charWidth * delta, 0);
    SetScrollPos(SB_HORZ, hScrollPos, TRUE);
    UpdateWindow();
}
