#pragma once
// CTerminal: the host's debug terminal. The host owns the one instance,
// `debug`; the driver carries this class's code too, through the shared
// library both link, so the process holds one copy of the class.
//
// Output goes to the log file and, once shown, to the terminal window. Every
// output and the open, close, show and hide operations are serialised by a
// re-entrant mutex whose waits are bounded by 5000 ms. Output is callable
// from any thread.
//
// Until the window is shown for the first time the terminal has no window,
// and output goes to the log file alone.
//
// The window lives on the user-interface thread (the Qt application's).
// Text that other threads print reaches it through a queue that the window's
// thread empties, in the order the texts took the mutex, so no widget is
// touched off that thread and the window shows the lines in the log's order.

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log_file.h"
#include "platform/textfile.h"
#include "platform/thread.h"
#include "platform/types.h"
#include "platform/widgets/frame_window.h"

#define TERMINAL_API __attribute__((visibility("default")))

struct SettingEntry;

class TERMINAL_API CTerminal : public CFrameWnd {
public:
    // Starts with no log file, no window, flushAfterWrite 0, inputMode 0, no
    // character call-back and empty filter texts; maxLines kDefaultMaxLines,
    // maxLineLength kDefaultMaxLineLength. Touches no window system, so the
    // host may construct it as a static object.
    CTerminal();
    ~CTerminal() override;
    CTerminal(const CTerminal&) = delete;
    CTerminal& operator=(const CTerminal&) = delete;

    // --- Output (any thread) -------------------------------------------------

    // Formats (Windows meaning of %s and %c) into the call's own buffer, then
    // takes the mutex and writes to the window and the log file; when it
    // returns, the line is in the system's page cache and survives a crash
    // of the process. Returns the characters formatted (at most
    // kBufferSize - 1: longer text is cut there), -1 when there is nowhere to
    // write or format is null, 0 when the mutex was not obtained within
    // 5000 ms (the text is then dropped).
    int Printf(const wchar_t* format, ...);
    // As Printf; the finished text is written as it is (a percent sign in it
    // stays). Returns the characters formatted, also when the mutex was not
    // obtained; -1 as Printf.
    int Print(const wchar_t* format, ...);

    // --- Log file -------------------------------------------------------------

    // Opens the log, truncating it, unless one is open. fileName null:
    // "debug.txt"; a name without "." gets ".txt" and is stored as DebugFile
    // in registrySection (when that is given); a name without a folder is
    // put in the executable's folder. Pauses 4 x 100 ms around the lock.
    // Returns 0 only when the file could not be created, otherwise 1 (also
    // when the mutex was not obtained, having done nothing).
    int OpenLogFile(const wchar_t* fileName, const SettingEntry* settingsTable,
                    const wchar_t* registrySection);
    // The file OpenLogFile opens for fileName, by the same rules (null:
    // "debug.txt"; ".txt" added to a name without "."; a name without a
    // folder in the executable's folder). Opens nothing. Any thread.
    static std::wstring LogFilePathFor(const wchar_t* fileName);
    // Closes the log; logFileName keeps the old name. Pauses as OpenLogFile.
    void CloseLogFile();
    // Closes the stream and opens logFileName again for appending; a failed
    // open ends file output silently.
    void ReopenLogFile();
    // Prints "System error code: 0x%x, text: %s" with the system's text for
    // code, or "<text not available>" when the system has none.
    void PrintSystemError(DWORD code);

    // Whether an output call would write anywhere now: a log file is open,
    // or the window exists and is not paused. Callers that log per reading
    // test it first, so that a line's arguments cost nothing while the log
    // is off. Any thread; the answer of a moment.
    bool Writing() const {
        return logFile.load(std::memory_order_acquire) != nullptr ||
               (windowState.load(std::memory_order_acquire) != 0 &&
                paused.load(std::memory_order_acquire) == 0);
    }

    const std::wstring& LogFileName() const { return logFileName; }
    bool LogFileOpen() const { return logFile.load(std::memory_order_acquire) != nullptr; }

    // --- Window ---------------------------------------------------------------

    // Creates the window on first use and shows it. Returns 1 when shown, 0
    // when already shown or when the window cannot be created; 1 with nothing
    // done when the mutex was not obtained. From a thread other than the
    // window's, the mutex is not held while the window's thread does the
    // work, and the wait for it is bounded by 5000 ms (1 when it is still
    // pending then: the window appears once that thread takes its messages).
    int ShowTerminal(const wchar_t* windowName, BOOL topMost, CWnd* owner, UINT closeCommand);
    // Hides the window and clears its history; from another thread, bounded
    // as ShowTerminal.
    void HideTerminal();
    // Whether text of other threads waits for the window's thread: a drain
    // message or timer is pending (texts reach the window at most every
    // 100 ms).
    bool TextWaiting();
    // Appends output text to the window's history; length -1: up to the
    // terminator. Returns the characters processed, 0 when filtered out or
    // when there is no window, -1 for null text, a paused or hidden window.
    int AddText(const wchar_t* text, int length);

    // Whether the output filter drops this text: (suppressAll or it contains
    // suppressText) and it does not contain passText.
    bool IsSuppressed(const wchar_t* text) const;

    // The rest of the window side runs on the window's thread.

    // The title: "-" when top-most, the window name, "..." when paused.
    void UpdateTitle();
    // Measures the font: charWidth, capsWidth, lineHeight, maxClientWidth.
    void MeasureFont();
    // save: writes textColour and font as "Font" in "CTerminal History";
    // otherwise reads them back (the system's fixed-pitch font in the
    // window-text colour when there is no usable value).
    void StoreFont(bool save);
    // Stores the window rectangle, when it lies on the desktop, under the
    // window's own name (standard names) or "DebugWindowSize".
    void SavePlacement();
    // The stored rectangle for a window name, or rectDefault.
    RECT LoadPlacement(const wchar_t* name) const;

    // Commands (menu ids 100 to 104 and their keys).
    void ClearHistory();
    void TogglePause();
    void ToggleTopMost();
    void ChooseTerminalFont();
    void SaveSnippet();

    // Context-menu command ids.
    static constexpr UINT kCommandClear = 100;
    static constexpr UINT kCommandPause = 101;
    static constexpr UINT kCommandTopMost = 102;
    static constexpr UINT kCommandFont = 103;
    static constexpr UINT kCommandSave = 104;
    // Sent to the application's main window, with (1, 0), before the
    // context menu shows.
    static constexpr UINT kMenuNotifyMessage = WM_USER + 308;

    // Test seam for the calendar time of the pause (seconds, as time());
    // null restores time().
    using CalendarClock = std::time_t (*)();
    static void SetCalendarClockForTest(CalendarClock clock);

    // Buffer sizes, terminator included.
    static constexpr int kBufferSize = 5000;
    static constexpr DWORD kMutexTimeout = 5000;  // ms
    // The owner's pause around every lock of open, close, show and hide, so
    // that output already under way settles first.
    static constexpr DWORD kLifecyclePause = 100;  // ms
    // Filter texts: 100 characters and the terminator.
    static constexpr int kFilterTextSize = 101;

    static constexpr int kDefaultMaxLines = 1000;
    static constexpr int kDefaultMaxLineLength = 160;

    // --- Fields, in declaration order. The owner may change the ones marked
    // "owner" before it shows the window; the rest belong to the terminal. ---

    const SettingEntry* settingsTable = nullptr;  // last OpenLogFile's table
    const wchar_t* registrySection = nullptr;     // last OpenLogFile's section
    CWnd* owner = nullptr;                        // receives closeCommand
    UINT closeCommand = 0;
    // The open log file, or null; owned. Written under terminalMutex; read
    // by the output calls before they take it (to return -1 early), and
    // written to only under it.
    std::atomic<platform::LogFile*> logFile{nullptr};
    // owner: when non-zero, the file is closed and reopened after every
    // write, so each message is on disk at once.
    BOOL flushAfterWrite = FALSE;
    LOGFONTW font{};
    // Oldest first; the last line is the current one. Never empty.
    std::deque<std::wstring> history{std::wstring()};
    COLORREF textColour = 0;
    std::wstring windowName;
    std::wstring logFileName;  // empty until the first OpenLogFile
    // Window output suspended. Written on the window's thread; read by every
    // output call.
    std::atomic<BOOL> paused{FALSE};
    BOOL topMost = FALSE;
    std::uint8_t charWidth = 8;    // pixels
    std::uint8_t lineHeight = 16;  // pixels
    std::int16_t capsWidth = 8;
    std::int16_t maxClientWidth = 0;
    std::int16_t clientWidth = 0;
    std::int16_t clientHeight = 0;
    int maxLines = kDefaultMaxLines;            // owner: history limit, lines
    int maxLineLength = kDefaultMaxLineLength;  // owner: characters before a wrap
    int hScrollPos = 0;
    int vScrollPos = 0;
    int vScrollMax = 0;
    int hScrollMax = 0;
    // 0 never created, 1 shown, -1 hidden. Written under terminalMutex; read
    // by the output calls before they take it.
    std::atomic<std::int16_t> windowState{0};
    std::int16_t frameExtraWidth = 0;
    // owner: 1 collect typed characters in inputText, 2 echo them, 4 ignore
    // carriage returns in output.
    std::uint16_t inputMode = 0;
    std::wstring inputText;
    void (*charCallback)(wchar_t ch) = nullptr;  // owner: gets typed characters
    std::uint16_t keyFlags = 0;
    std::uint8_t suppressAll = 0;                // owner: output filter
    wchar_t suppressText[kFilterTextSize] = {};  // owner: output filter
    wchar_t passText[kFilterTextSize] = {};      // owner: output filter
    CMutex terminalMutex;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    int OnCreate(LPCREATESTRUCT createStruct) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnPaint() override;
    void OnVScroll(UINT code, UINT pos, CScrollBar* scrollBar) override;
    void OnHScroll(UINT code, UINT pos, CScrollBar* scrollBar) override;
    void OnClose() override;
    void OnSysCommand(UINT id, LPARAM lParam) override;
    void OnRButtonUp(UINT flags, POINT point) override;
    void OnKeyDown(UINT key, UINT repeatCount, UINT flags) override;
    void OnKeyUp(UINT key, UINT repeatCount, UINT flags) override;
    void OnChar(UINT ch, UINT repeatCount, UINT flags) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // Whether the window takes output text now: it exists and is not paused
    // (a window never made takes no text).
    bool WindowTakesText() const {
        return !paused.load(std::memory_order_acquire) &&
               windowState.load(std::memory_order_acquire) != 0;
    }
    // Steps shared by Printf and Print once the text is formatted and
    // encoded for the file (bytes); text null: for the file only. The caller
    // holds terminalMutex.
    // (OutputLocked and OutputV are the library's own, made part of Printf
    // and Print: the file's write returns straight into them, since after a
    // system call each return through one more frame is mispredicted.)
    [[gnu::visibility("hidden"), gnu::always_inline]] inline void OutputLocked(const wchar_t* text,
                                                                               int length,
                                                                               const char* bytes,
                                                                               std::size_t size);
    // What Printf and Print answer for a text dropped because the mutex was
    // not obtained in time.
    enum class Dropped { kZero, kLength };
    // The whole of Printf and Print: formats, encodes, outputs; returns the
    // characters formatted, -1 when format is null or there is nowhere to
    // write.
    [[gnu::visibility("hidden"), gnu::always_inline]] inline int OutputV(const wchar_t* format,
                                                                         va_list args,
                                                                         Dropped dropped);
    // Bytes that the text of one buffer can take in the file.
    static constexpr std::size_t kEncodedSize =
        platform::kEncodedBytesPerCharacter * static_cast<std::size_t>(kBufferSize);
    bool NowhereToWrite() const { return !Writing(); }

    // Window thread, terminalMutex held: the work of ShowTerminal (1 shown,
    // 0 when the window cannot be made) and of HideTerminal.
    int ShowOnWindowThread(const std::wstring& title, BOOL top, CWnd* ownerWindow, UINT command);
    void HideOnWindowThread();

    // Window thread: applies text to the history, finishes a line, runs the
    // size handling.
    void AppendText(const wchar_t* text, int length);
    void FinishLine();
    void SizeHandling(UINT type, int cx, int cy);
    // Window thread: applies the texts other threads queued, in order.
    void DrainQueuedText();
    void ClearHistoryLines();

    // Posted to the terminal itself when other threads queued text.
    static constexpr UINT kDrainMessage = WM_USER + 0x100;
    // Texts from other threads reach the window at most this often (ms): a
    // reader logging every sample would otherwise repaint it per line.
    static constexpr int kDrainIntervalMs = 100;
    // Window thread: the drain message's work, now or, within the interval
    // since the last, by a timer at its end.
    void DrainWhenDue();
    void DrainNow();
    void CancelDrainTimer();
    static void DrainTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
    std::chrono::steady_clock::time_point lastDrain{};  // window thread
    UINT_PTR drainTimer = 0;                            // window thread; 0: none

    // Texts from threads other than the window's, waiting for it.
    std::mutex queueMutex;
    std::vector<std::wstring> queuedText;  // guarded by queueMutex
    bool drainPosted = false;              // guarded by queueMutex

    std::time_t pauseStart = 0;  // window thread
};
