// Sending window messages to the window's thread.

#include "platform/widgets/message.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "platform/widgets/frame_widget.h"
#include "platform/widgets/frame_window.h"

namespace {

// The object whose thread runs a window's messages: the frame's widget, or
// the application object for any other window.
QObject* ThreadObject(const CWnd* window) {
    if (const auto* frame = dynamic_cast<const CFrameWnd*>(window)) {
        if (QWidget* widget = frame->Widget()) return widget;
    }
    return QCoreApplication::instance();
}

}  // namespace

namespace platform {

bool OnWindowThread(const CWnd* window) {
    const QObject* target = ThreadObject(window);
    return target == nullptr || target->thread() == QThread::currentThread();
}

void RunOnWindowThread(const CWnd* window, const std::function<void()>& work) {
    QObject* target = ThreadObject(window);
    if (target == nullptr || target->thread() == QThread::currentThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(
        target, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

}  // namespace platform

LRESULT SendMessageW(CWnd* window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr) return 0;
    LRESULT result = 0;
    platform::RunOnWindowThread(window,
                                [&] { result = window->WindowProc(message, wParam, lParam); });
    return result;
}

BOOL PostMessageW(CWnd* window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr) return FALSE;
    QObject* target = ThreadObject(window);
    if (target == nullptr) {
        window->WindowProc(message, wParam, lParam);
        return TRUE;
    }
    // Queued calls to one object run in the order they were posted.
    QMetaObject::invokeMethod(
        target, [window, message, wParam, lParam] { window->WindowProc(message, wParam, lParam); },
        Qt::QueuedConnection);
    return TRUE;
}
