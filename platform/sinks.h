#pragma once
// Sounds and synthetic mouse input.
//
// The driver calls MessageBeep, Beep and mouse_event as on Windows. Each goes
// to the installed output sink: by default the real backend (the system bell;
// the X11 XTest extension for the pointer when a display is present, nothing
// otherwise), in tests a Recorder that keeps every call in order.

#include <mutex>
#include <vector>

#include "platform/types.h"

// MessageBeep sound types and mouse_event flag bits, as on Windows.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONASTERISK = 0x00000040;

constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;

PLATFORM_API BOOL MessageBeep(UINT type);
PLATFORM_API BOOL Beep(DWORD frequency, DWORD duration);
// dx and dy are relative pointer counts (signed, as Windows reads them for
// a relative move even though its prototype says DWORD).
PLATFORM_API void mouse_event(DWORD flags, LONG dx, LONG dy, DWORD data, ULONG_PTR extraInfo);

namespace platform {

class PLATFORM_API OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void OnMessageBeep(UINT type) = 0;
    virtual void OnBeep(DWORD frequency, DWORD duration) = 0;
    virtual void OnMouseEvent(DWORD flags, LONG dx, LONG dy) = 0;
};

struct RecordedOutput {
    enum Kind { kMessageBeep, kBeep, kMouse };
    Kind kind;
    DWORD a;  // MessageBeep: type; Beep: frequency; mouse: flags
    DWORD b;  // Beep: duration
    LONG dx;  // mouse only
    LONG dy;  // mouse only
};

// Keeps every call, in order. Safe to call from any thread.
class PLATFORM_API Recorder : public OutputSink {
public:
    void OnMessageBeep(UINT type) override;
    void OnBeep(DWORD frequency, DWORD duration) override;
    void OnMouseEvent(DWORD flags, LONG dx, LONG dy) override;

    std::vector<RecordedOutput> Events() const;
    std::vector<RecordedOutput> Events(RecordedOutput::Kind kind) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedOutput> events_;
};

// Installs a sink (not owned); null restores the real backend.
PLATFORM_API void InstallOutputSink(OutputSink* sink);

// Whether the real backend can move the system pointer (a display with the
// XTest extension was found).
PLATFORM_API bool PointerBackendAvailable();

}  // namespace platform
