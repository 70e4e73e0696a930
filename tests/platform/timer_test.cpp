// Windows timers on the Qt event loop of the thread that sets them.

#include "platform/timer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/clock.h"

namespace {

// Sets timers through SetTimer, runs them through platform::FireTimer or a Qt event loop, and
// checks what their procedures saw. The procedures carry no context pointer, so they write to
// file-wide variables that a test reads afterwards; tests that count calls reset the counter
// first, because the fixture does not. Tests with a loop of their own put it in loopToQuit and
// rely on a procedure to end it. The fixture kills the timers left after each test.
HWND Window(std::uintptr_t value) {
    return reinterpret_cast<HWND>(value);
}

// What the procedures below saw; procedures are plain function pointers.
std::atomic<int> calls{0};
std::atomic<HWND> lastWindow{nullptr};
std::atomic<UINT> lastMessage{0};
std::atomic<UINT_PTR> lastId{0};
std::atomic<DWORD> lastTime{0};
std::atomic<Qt::HANDLE> lastThread{nullptr};
QEventLoop* loopToQuit = nullptr;  // set and read on the loop's own thread

void Record(HWND window, UINT message, UINT_PTR id, DWORD time) {
    lastWindow = window;
    lastMessage = message;
    lastId = id;
    lastTime = time;
    lastThread = QThread::currentThreadId();
    // Counted last, so a reader that sees the new count finds the values of this call already
    // stored.
    ++calls;
}

void RecordAndQuit(HWND window, UINT message, UINT_PTR id, DWORD time) {
    Record(window, message, id, time);
    if (loopToQuit != nullptr) loopToQuit->quit();
}

void KillSelf(HWND window, UINT message, UINT_PTR id, DWORD time) {
    Record(window, message, id, time);
    // Uses the window and id it was handed, because a thread timer's id is known only once
    // SetTimer has returned.
    KillTimer(window, id);
}

std::atomic<int> watchdogCalls{0};
void Watchdog(HWND, UINT, UINT_PTR, DWORD) {
    // Quits on exactly the fifth tick, so the counter must be back at 0 before a loop starts.
    if (++watchdogCalls == 5 && loopToQuit != nullptr) loopToQuit->quit();
}

class Timers : public ::testing::Test {
protected:
    void TearDown() override {
        for (const platform::TimerInfo& timer : platform::ActiveTimers()) {
            KillTimer(timer.window, timer.id);
        }
        // The loop was a local of the test body and is already gone, so later callbacks must not
        // find the pointer.
        loopToQuit = nullptr;
    }
};

TEST_F(Timers, ThreadTimersGetFreshIdsAndKillRemovesThem) {
    const UINT_PTR first = SetTimer(nullptr, 0, 200, &Record);
    const UINT_PTR second = SetTimer(nullptr, 0, 100, &Record);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(platform::ActiveTimers().size(), 2u);

    EXPECT_TRUE(KillTimer(nullptr, first));
    EXPECT_FALSE(KillTimer(nullptr, first));
    const auto timers = platform::ActiveTimers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].id, second);
    EXPECT_EQ(timers[0].elapse, 100u);
    EXPECT_FALSE(platform::FireTimer(nullptr, first));
}

TEST_F(Timers, WindowTimersAreKeyedByWindowAndIdAndReplacedWhenSetAgain) {
    EXPECT_EQ(SetTimer(Window(0x10), 7, 200, &Record), 7u);
    EXPECT_EQ(SetTimer(Window(0x20), 7, 200, &Record), 7u);
    // Same window and id as the first call, so period and procedure are replaced and two timers
    // remain, not three.
    EXPECT_EQ(SetTimer(Window(0x10), 7, 300, &KillSelf), 7u);

    const auto timers = platform::ActiveTimers();
    ASSERT_EQ(timers.size(), 2u);
    for (const platform::TimerInfo& timer : timers) {
        if (timer.window == Window(0x10)) {
            EXPECT_EQ(timer.elapse, 300u);
            EXPECT_EQ(timer.proc, &KillSelf);
        } else {
            EXPECT_EQ(timer.window, Window(0x20));
            EXPECT_EQ(timer.elapse, 200u);
        }
    }
    EXPECT_TRUE(KillTimer(Window(0x10), 7));
    EXPECT_FALSE(KillTimer(Window(0x10), 7));
    EXPECT_TRUE(platform::FireTimer(Window(0x20), 7));
    EXPECT_EQ(lastWindow.load(), Window(0x20));
}

TEST_F(Timers, FireTimerPassesWindowMessageIdAndClock) {
    // A fixed clock lets the time argument be compared exactly. The real clock is put back in the
    // test itself because TearDown does not do it.
    platform::UseManualClock(4321);
    const UINT_PTR id = SetTimer(nullptr, 0, 200, &Record);
    calls = 0;
    EXPECT_TRUE(platform::FireTimer(nullptr, id));
    platform::UseRealClock();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(lastWindow.load(), nullptr);
    EXPECT_EQ(lastMessage.load(), WM_TIMER);
    EXPECT_EQ(lastId.load(), id);
    EXPECT_EQ(lastTime.load(), 4321u);
}

TEST_F(Timers, ThreadWithoutEventLoopStillGetsARecordThatFireTimerRuns) {
    UINT_PTR id = 0;
    // After join() the id is written and the setting thread has ended. That thread ran no event
    // loop, so only FireTimer can run the procedure.
    std::thread([&id] { id = SetTimer(nullptr, 0, 50, &Record); }).join();
    ASSERT_NE(id, 0u);
    ASSERT_EQ(platform::ActiveTimers().size(), 1u);
    calls = 0;
    EXPECT_TRUE(platform::FireTimer(nullptr, id));
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(Timers, CallbackRunsOnTheMainThreadFromItsEventLoop) {
    int argc = 1;
    char name[] = "platform_timer_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QEventLoop loop;
    loopToQuit = &loop;
    calls = 0;
    const UINT_PTR id = SetTimer(nullptr, 0, 20, &RecordAndQuit);
    loop.exec();
    // The timer is still set after quit(), so the test asks for at least one call, not exactly
    // one.
    EXPECT_GE(calls.load(), 1);
    EXPECT_EQ(lastId.load(), id);
    EXPECT_EQ(lastThread.load(), QThread::currentThreadId());
}

void RecordAndLeaveThreadLoop(HWND window, UINT message, UINT_PTR id, DWORD time) {
    Record(window, message, id, time);
    // Ends the exec() in TimerThread::run only if the callback runs on that thread; from elsewhere
    // the worker's loop would go on and the wait in the test would time out.
    QThread::currentThread()->exit();
}

// Sets a timer from inside its own thread and runs that thread's event loop
// until the timer's callback ends it.
class TimerThread : public QThread {
public:
    std::atomic<Qt::HANDLE> id{nullptr};

protected:
    void run() override {
        id = QThread::currentThreadId();
        // Must be called inside run(): the constructor and start() execute on the creating thread,
        // and the timer belongs to the thread that sets it.
        SetTimer(nullptr, 0, 20, &RecordAndLeaveThreadLoop);
        exec();
    }
};

TEST_F(Timers, CallbackRunsOnTheWorkerThreadThatSetIt) {
    int argc = 1;
    char name[] = "platform_timer_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    calls = 0;
    TimerThread worker;
    worker.start();
    ASSERT_TRUE(worker.wait(QDeadlineTimer(60000)));
    EXPECT_EQ(calls.load(), 1);
    ASSERT_NE(worker.id.load(), nullptr);
    EXPECT_EQ(lastThread.load(), worker.id.load());
    EXPECT_NE(lastThread.load(), QThread::currentThreadId());
    // The thread's end ended its timer too.
    EXPECT_TRUE(platform::ActiveTimers().empty());
}

TEST_F(Timers, KillingATimerFromItsOwnCallbackStopsIt) {
    int argc = 1;
    char name[] = "platform_timer_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QEventLoop loop;
    loopToQuit = &loop;
    calls = 0;
    watchdogCalls = 0;
    const UINT_PTR id = SetTimer(nullptr, 0, 10, &KillSelf);
    // Five ticks of a timer with the same period: the first would have run
    // several times over if it had not stopped.
    SetTimer(nullptr, 0, 10, &Watchdog);
    loop.exec();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(lastId.load(), id);
    // The watchdog's timer may still be listed here, so the check looks for the killed id, not for
    // an empty list.
    for (const platform::TimerInfo& timer : platform::ActiveTimers()) EXPECT_NE(timer.id, id);
}

}  // namespace
