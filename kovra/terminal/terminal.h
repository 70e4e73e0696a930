#pragma once
// CTerminal: the host's debug terminal. The host owns the one instance,
// `debug`; the driver carries this class's code too, through the shared
// library both link, so the process holds one copy of the class.
//
// Output goes to the log file and, once shown, to the terminal window. Every
// output and the open, close, show and hide operations are serialised by a
// re-entrant mutex whose waits are bounded by 5000 ms. Callable from any
// thread.
//
// NOTE: the window side (fields and handlers) is added with the terminal
// window; until then the terminal behaves as if its window was never created.

#include <cstdio>
#include <string>

#include "platform/thread.h"
#include "platform/types.h"
#include "platform/window.h"

#define TERMINAL_API __attribute__((visibility("default")))

struct SettingEntry;

class TERMINAL_API CTerminal : public CWnd {
public:
    CTerminal();
    ~CTerminal() override;

    // Formats and writes. Returns the characters formatted, -1 when there is
    // nowhere to write or format is null, 0 when the mutex was not obtained
    // within 5000 ms.
    int Printf(const wchar_t* format, ...);
    // As Printf, formatting into its own buffer before taking the mutex; the
    // finished text is written as it is. Returns the characters formatted
    // (also when the mutex was not obtained), -1 as Printf.
    int Print(const wchar_t* format, ...);

    // Opens the log (truncating it) unless one is open. Returns 0 only when
    // the file could not be created.
    int OpenLogFile(const wchar_t* fileName, const SettingEntry* settingsTable,
                    const wchar_t* registrySection);
    void CloseLogFile();
    void ReopenLogFile();
    void PrintSystemError(DWORD code);

    const std::wstring& LogFileName() const { return logFileName; }
    bool LogFileOpen() const { return logFile != nullptr; }

    // Window side: the real window comes with the terminal window.
    int ShowTerminal(const wchar_t* windowName, BOOL topMost, CWnd* owner, UINT closeCommand);
    void HideTerminal();
    int AddText(const wchar_t* text, int length);

    // Buffer sizes, terminator included.
    static constexpr int kBufferSize = 5000;
    static constexpr DWORD kMutexTimeout = 5000;  // ms

    // Set by the owner; when non-zero every write closes and reopens the file.
    BOOL flushAfterWrite = FALSE;

private:
    int WriteLocked(const wchar_t* text, int length);

    const SettingEntry* settingsTable = nullptr;
    const wchar_t* registrySection = nullptr;
    std::FILE* logFile = nullptr;
    std::wstring logFileName;
    CMutex terminalMutex;
    wchar_t outputBuffer[kBufferSize] = {};
};
