// Sending window messages to the window's thread.

#include "platform/widgets/message.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>

#include "platform/widgets/call_event.h"
#include "platform/widgets/frame_widget.h"
#include "platform/widgets/frame_window.h"

namespace platform::widgets {

CallEvent::CallEvent(std::function<void()> call, std::shared_ptr<CallCompletion> done)
    : QEvent(Kind()), work(std::move(call)), completion(std::move(done)) {}

QEvent::Type CallEvent::Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
}

bool CallEvent::Handle(QEvent* event) {
    if (event->type() != Kind()) return false;
    auto* call = static_cast<CallEvent*>(event);
    { std::lock_guard lock(call->handOff); }
    call->work();
    if (call->completion) {
        {
            std::lock_guard lock(call->completion->mutex);
            call->completion->done = true;
        }
        call->completion->finished.notify_all();
    }
    return true;
}

namespace {

// Receives the calls for windows that are not frames (the host's main
// window): it lives on the Qt application's thread.
class Courier : public QObject {
protected:
    bool event(QEvent* event) override { return CallEvent::Handle(event) || QObject::event(event); }
};

QObject* ApplicationCourier() {
    static std::once_flag once;
    static Courier* courier = nullptr;
    std::call_once(once, [] {
        courier = new Courier();
        courier->moveToThread(QCoreApplication::instance()->thread());
    });
    return courier;
}

// The object whose thread runs a window's messages: the frame's widget, or
// the courier for any other window; null without a Qt application.
QObject* Receiver(const CWnd* window) {
    if (QCoreApplication::instance() == nullptr) return nullptr;
    if (const auto* frame = dynamic_cast<const CFrameWnd*>(window)) {
        if (QWidget* widget = frame->Widget()) return widget;
    }
    return ApplicationCourier();
}

void Post(QObject* receiver, std::function<void()> work,
          std::shared_ptr<CallCompletion> completion) {
    auto* event = new CallEvent(std::move(work), std::move(completion));
    { std::lock_guard lock(event->handOff); }
    // Posted events run in the order they were posted.
    QCoreApplication::postEvent(receiver, event);
}

}  // namespace

}  // namespace platform::widgets

namespace platform {

bool OnWindowThread(const CWnd* window) {
    const QObject* receiver = widgets::Receiver(window);
    return receiver == nullptr || receiver->thread() == QThread::currentThread();
}

void RunOnWindowThread(const CWnd* window, const std::function<void()>& work) {
    QObject* receiver = widgets::Receiver(window);
    if (receiver == nullptr || receiver->thread() == QThread::currentThread()) {
        work();
        return;
    }
    auto completion = std::make_shared<widgets::CallCompletion>();
    widgets::Post(
        receiver, [&work] { work(); }, completion);
    // As SendMessage does, the caller waits for as long as the call takes.
    std::unique_lock lock(completion->mutex);
    completion->finished.wait(lock, [&] { return completion->done; });
}

bool RunOnWindowThreadFor(const CWnd* window, std::function<void()> work, DWORD milliseconds) {
    QObject* receiver = widgets::Receiver(window);
    if (receiver == nullptr || receiver->thread() == QThread::currentThread()) {
        work();
        return true;
    }
    auto completion = std::make_shared<widgets::CallCompletion>();
    widgets::Post(receiver, std::move(work), completion);
    std::unique_lock lock(completion->mutex);
    return completion->finished.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                         [&] { return completion->done; });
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
    QObject* receiver = platform::widgets::Receiver(window);
    if (receiver == nullptr) {
        window->WindowProc(message, wParam, lParam);
        return TRUE;
    }
    // A frame's calls go to its widget, so they are dropped with it.
    platform::widgets::Post(
        receiver,
        [window, message, wParam, lParam] { window->WindowProc(message, wParam, lParam); },
        nullptr);
    return TRUE;
}
