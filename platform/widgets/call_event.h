#pragma once
// A call handed to the window's thread (private to the widgets layer).
//
// Qt's event queue synchronises through primitives that ThreadSanitizer
// cannot see, so the hand-off carries its own: the poster locks the event's
// mutex after building it, the receiver locks it before running it, and a
// waiting sender learns of the end through a condition variable. With them
// every write made before the post is visible to the call, and every write
// the call makes is visible to the sender after its wait.

#include <QEvent>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::widgets {

struct CallCompletion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;  // guarded by mutex
};

class CallEvent : public QEvent {
public:
    CallEvent(std::function<void()> work, std::shared_ptr<CallCompletion> completion);

    static QEvent::Type Kind();
    // Runs the call on the receiver's thread; true when event was a call.
    static bool Handle(QEvent* event);

    std::mutex handOff;
    std::function<void()> work;
    std::shared_ptr<CallCompletion> completion;  // null: nobody waits
};

}  // namespace platform::widgets
