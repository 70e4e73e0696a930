// The debug terminal's output operations and its log file.

#include <algorithm>
#include <cstdarg>
#include <ctime>
#include <cwchar>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>
#include <string>

#include "kovra/host/regeditor.h"
#include "kovra/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/log_file.h"
#include "platform/module.h"
#include "platform/textfile.h"

namespace {

// Releases the terminal's mutex on every path out of an output call.
class MutexHold {
public:
    MutexHold(CMutex& mutex, DWORD timeout) : mutex_(mutex), held_(mutex.Lock(timeout) != 0) {}
    ~MutexHold() {
        if (held_) mutex_.Unlock();
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
    bool Held() const { return held_; }

private:
    CMutex& mutex_;
    bool held_;
};

// The header line: local time in the C locale, whatever locale the host
// (or Qt) has made global, so that the log reads the same everywhere.
std::wstring HeaderLine() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::wostringstream text;
    text.imbue(std::locale::classic());
    text << std::put_time(&local, L"%H:%M:%S %A, %B %d, %Y\n");
    return text.str();
}

}  // namespace

CTerminal::CTerminal() = default;

CTerminal::~CTerminal() {
    CancelDrainTimer();
    // The host's object lives to the end of the process; the file is cut to
    // its text.
    delete logFile.exchange(nullptr);
}

inline void CTerminal::OutputLocked(const wchar_t* text, int length, const char* bytes,
                                    std::size_t size) {
    // Without wide text the call was formatted for the file alone: no window
    // took text when it began.
    if (text != nullptr && WindowTakesText()) AddText(text, length);
    if (platform::LogFile* file = logFile.load(std::memory_order_relaxed)) {
        // In the page cache when Write returns, so the log of a host that
        // crashes ends with its last line.
        file->Write(bytes, size);
        if (flushAfterWrite) ReopenLogFile();
    }
}

inline int CTerminal::OutputV(const wchar_t* format, va_list args, Dropped dropped) {
    if (format == nullptr) return -1;
    if (NowhereToWrite()) return -1;

    // Formatted and encoded in this call's own buffers before the mutex is
    // taken: the lock covers only the hand-over to the window and the file,
    // which keeps one call's text whole and each thread's texts in order.
    // A call nested in this one (from a handler run while adding text) has
    // buffers of its own too. The finished text is written as it stands,
    // never used as a format again. For the file alone (the usual case of a
    // log) the text is formatted straight into the file's bytes.
    char bytes[kEncodedSize];
    std::size_t size = 0;
    wchar_t buffer[kBufferSize];
    const wchar_t* text = nullptr;
    int length = 0;
    if (WindowTakesText()) {
        length = std::max(FormatWideV(buffer, kBufferSize, format, args), 0);
        size = platform::EncodeText(buffer, static_cast<std::size_t>(length), bytes);
        text = buffer;
    } else {
        length = std::max(FormatEncodedV(bytes, kBufferSize, &size, format, args), 0);
    }

    if (NowhereToWrite()) return length;
    MutexHold hold(terminalMutex, kMutexTimeout);
    if (!hold.Held()) return dropped == Dropped::kZero ? 0 : length;
    OutputLocked(text, length, bytes, size);
    return length;
}

int CTerminal::Printf(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = OutputV(format, args, Dropped::kZero);
    va_end(args);
    return length;
}

int CTerminal::Print(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = OutputV(format, args, Dropped::kLength);
    va_end(args);
    return length;
}

void CTerminal::ReopenLogFile() {
    MutexHold hold(terminalMutex, kMutexTimeout);
    if (!hold.Held()) return;
    delete logFile.exchange(nullptr, std::memory_order_acq_rel);
    if (logFileName.empty()) return;
    logFile.store(platform::LogFile::Open(logFileName.c_str(), true).release(),
                  std::memory_order_release);
}

std::wstring CTerminal::LogFilePathFor(const wchar_t* fileName) {
    std::wstring name = fileName != nullptr ? fileName : L"debug.txt";
    if (fileName != nullptr && name.find(L'.') == std::wstring::npos) name += L".txt";
    if (!platform::HasFolder(name)) name = platform::ProgramFolder() + name;
    return name;
}

int CTerminal::OpenLogFile(const wchar_t* fileName, const SettingEntry* table,
                           const wchar_t* section) {
    Sleep(kLifecyclePause);
    if (!terminalMutex.Lock(kMutexTimeout)) return 1;
    Sleep(kLifecyclePause);

    if (logFile.load(std::memory_order_relaxed) == nullptr) {
        if (fileName != nullptr && std::wcschr(fileName, L'.') == nullptr && section != nullptr) {
            // The completed name is remembered for the next start; without
            // a section there is nowhere to keep it.
            const std::wstring completed = std::wstring(fileName) + L".txt";
            WriteRegString(section, L"DebugFile", completed.c_str(), false);
        }
        logFileName = LogFilePathFor(fileName);

        std::unique_ptr<platform::LogFile> file =
            platform::LogFile::Open(logFileName.c_str(), false);
        if (file == nullptr) {
            terminalMutex.Unlock();
            return 0;
        }
        const std::wstring header = HeaderLine();
        std::string bytes(header.size() * platform::kEncodedBytesPerCharacter, '\0');
        file->Write(bytes.data(), platform::EncodeText(header.data(), header.size(), bytes.data()));
        logFile.store(file.release(), std::memory_order_release);
        if (table != nullptr && section != nullptr) {
            settingsTable = table;
            registrySection = section;
        }
    }

    Sleep(kLifecyclePause);
    terminalMutex.Unlock();
    Sleep(kLifecyclePause);
    return 1;
}

void CTerminal::CloseLogFile() {
    Sleep(kLifecyclePause);
    if (!terminalMutex.Lock(kMutexTimeout)) return;
    Sleep(kLifecyclePause);
    delete logFile.exchange(nullptr, std::memory_order_acq_rel);
    Sleep(kLifecyclePause);
    terminalMutex.Unlock();
    Sleep(kLifecyclePause);
}

void CTerminal::PrintSystemError(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length > 0 && text != nullptr) {
        // Every system text ends in a line break; the line gets its own.
        const std::wstring message(text, length >= 2 ? length - 2 : 0);
        Print(L"System error code: 0x%x, text: %s\n", code, message.c_str());
    } else {
        Print(L"System error code: 0x%x, text: <text not available>\n", code);
    }
    if (text != nullptr) LocalFree(text);
}

bool CTerminal::IsSuppressed(const wchar_t* text) const {
    const std::wstring_view view(text);
    const bool caught = suppressAll != 0 || view.find(suppressText) != std::wstring_view::npos;
    return caught && view.find(passText) == std::wstring_view::npos;
}
