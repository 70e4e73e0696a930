// Sounds and synthetic mouse input: the installed sink or the real backend.

#include "platform/sinks.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#ifdef KOVRA_PLATFORM_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#endif

namespace {

// Written by tests (any thread), read by every caller of the sinks.
std::atomic<platform::OutputSink*> installedSink{nullptr};

// The real backend. The display connection is opened on first use, once, and
// every call on it is made under one lock, since Xlib serialises nothing by
// itself and the calls come from the reader thread and the user-interface
// thread alike.
class RealBackend {
public:
    static RealBackend& Instance() {
        static RealBackend backend;
        return backend;
    }

    bool PointerAvailable() {
        Open();
        return pointer_;
    }

    void Bell() {
        Open();
#ifdef KOVRA_PLATFORM_XTEST
        if (display_ != nullptr) {
            std::lock_guard<std::mutex> lock(mutex_);
            XBell(display_, 0);
            XFlush(display_);
            return;
        }
#endif
        // Without a display, a terminal's bell if there is a terminal; a
        // redirected stderr (a log file, a pipe) gets nothing.
        if (isatty(STDERR_FILENO) == 1) {
            std::fputs("\a", stderr);
            std::fflush(stderr);
        }
    }

    void Mouse(DWORD flags, LONG dx, LONG dy) {
        Open();
#ifdef KOVRA_PLATFORM_XTEST
        if (!pointer_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        // Windows applies the move before the buttons of the same call.
        if ((flags & MOUSEEVENTF_MOVE) != 0) XTestFakeRelativeMotionEvent(display_, dx, dy, 0);
        if ((flags & MOUSEEVENTF_LEFTDOWN) != 0) XTestFakeButtonEvent(display_, 1, True, 0);
        if ((flags & MOUSEEVENTF_LEFTUP) != 0) XTestFakeButtonEvent(display_, 1, False, 0);
        if ((flags & MOUSEEVENTF_RIGHTDOWN) != 0) XTestFakeButtonEvent(display_, 3, True, 0);
        if ((flags & MOUSEEVENTF_RIGHTUP) != 0) XTestFakeButtonEvent(display_, 3, False, 0);
        // Synced rather than only flushed: when the call returns the server
        // has applied the input, as Windows has when mouse_event returns.
        XSync(display_, False);
#else
        (void)flags;
        (void)dx;
        (void)dy;
#endif
    }

private:
    void Open() {
        std::call_once(opened_, [this] {
#ifdef KOVRA_PLATFORM_XTEST
            // XOpenDisplay(null) reads DISPLAY and fails quickly without it.
            display_ = XOpenDisplay(nullptr);
            if (display_ == nullptr) return;
            int eventBase = 0;
            int errorBase = 0;
            int major = 0;
            int minor = 0;
            pointer_ = XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor) != 0;
#endif
        });
    }

    std::once_flag opened_;
    std::mutex mutex_;
    bool pointer_ = false;  // written once inside call_once, read after it
#ifdef KOVRA_PLATFORM_XTEST
    Display* display_ = nullptr;  // kept open for the life of the process
#endif
};

}  // namespace

BOOL MessageBeep(UINT type) {
    if (platform::OutputSink* sink = installedSink.load(std::memory_order_acquire)) {
        sink->OnMessageBeep(type);
        return TRUE;
    }
    RealBackend::Instance().Bell();
    return TRUE;
}

BOOL Beep(DWORD frequency, DWORD duration) {
    // The range Windows accepts; outside it the call fails and nothing sounds.
    constexpr DWORD kLowestHz = 37;
    constexpr DWORD kHighestHz = 32767;
    const bool valid = frequency >= kLowestHz && frequency <= kHighestHz;
    if (platform::OutputSink* sink = installedSink.load(std::memory_order_acquire)) {
        sink->OnBeep(frequency, duration);
        return valid ? TRUE : FALSE;
    }
    if (!valid) return FALSE;
    // The bell has no pitch or length of its own to set, and the caller (a
    // timer on the user-interface thread) is not held for the duration.
    RealBackend::Instance().Bell();
    return TRUE;
}

void mouse_event(DWORD flags, LONG dx, LONG dy, DWORD data, ULONG_PTR extraInfo) {
    (void)data;
    (void)extraInfo;
    if (platform::OutputSink* sink = installedSink.load(std::memory_order_acquire)) {
        sink->OnMouseEvent(flags, dx, dy);
        return;
    }
    RealBackend::Instance().Mouse(flags, dx, dy);
}

namespace platform {

void Recorder::OnMessageBeep(UINT type) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({RecordedOutput::kMessageBeep, type, 0, 0, 0});
}

void Recorder::OnBeep(DWORD frequency, DWORD duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({RecordedOutput::kBeep, frequency, duration, 0, 0});
}

void Recorder::OnMouseEvent(DWORD flags, LONG dx, LONG dy) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({RecordedOutput::kMouse, flags, 0, dx, dy});
}

std::vector<RecordedOutput> Recorder::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<RecordedOutput> Recorder::Events(RecordedOutput::Kind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordedOutput> selected;
    for (const RecordedOutput& event : events_) {
        if (event.kind == kind) selected.push_back(event);
    }
    return selected;
}

void Recorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

void InstallOutputSink(OutputSink* sink) {
    installedSink.store(sink, std::memory_order_release);
}

bool PointerBackendAvailable() {
    return RealBackend::Instance().PointerAvailable();
}

}  // namespace platform
