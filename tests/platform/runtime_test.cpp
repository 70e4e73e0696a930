// Clock, threads, the mutex object and the output sinks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sinks.h"
#include "platform/thread.h"

namespace {

// The lower limit leaves 10 ms below the sleep for rounding. The upper one allows for a busy
// machine but still catches a finer unit: 120 ms counted in microseconds would be 120000.
TEST(Clock, AdvancesWhileTheProcessSleeps) {
    // CPU time would stand still here; the wall clock must not.
    const platform::clock_value before = platform::clock();
    Sleep(120);
    const platform::clock_value elapsed = platform::clock() - before;
    EXPECT_GE(elapsed, 110);
    EXPECT_LT(elapsed, 5000);
}

// Advancing adds to the current value, 1000 + 999 = 1999, while setting replaces it and may go
// backwards, here to 5.
TEST(Clock, ManualClockMovesOnlyWhenTold) {
    platform::UseManualClock(1000);
    EXPECT_EQ(platform::clock(), 1000);
    Sleep(20);
    EXPECT_EQ(platform::clock(), 1000);
    platform::AdvanceManualClock(999);
    EXPECT_EQ(platform::clock(), 1999);
    platform::SetManualClock(5);
    EXPECT_EQ(platform::clock(), 5);
    // The choice of clock is shared by the whole process, so the real one is put back for the
    // tests that follow.
    platform::UseRealClock();
    EXPECT_NE(platform::clock(), 5);
}

TEST(Clock, ManualClockIsSeenByOtherThreads) {
    platform::UseManualClock(0);
    std::atomic<bool> stop{false};
    std::atomic<platform::clock_value> seen{-1};
    std::thread reader([&] {
        while (!stop.load()) seen.store(platform::clock());
    });
    platform::AdvanceManualClock(250);
    while (seen.load() != 250) std::this_thread::yield();
    // The reader may store once more after this, but the manual clock still stands at 250. That is
    // why the real clock returns only after the join.
    stop.store(true);
    reader.join();
    EXPECT_EQ(seen.load(), 250);
    platform::UseRealClock();
}

UINT ReturnParam(void* param) {
    return *static_cast<UINT*>(param);
}

// The thread gets a pointer to the local code, which stays valid because the test waits for the
// thread before returning.
TEST(Thread, WaitSeesTheEndAndTheExitCode) {
    UINT code = 17;
    const auto thread = AfxBeginThread(&ReturnParam, &code);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(thread->Finished());
    EXPECT_EQ(thread->ExitCode(), 17u);
    // The handle stays valid after the end.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
}

// Blocks until the test fulfils the promise, so the test decides when the thread ends.
UINT WaitForRelease(void* param) {
    static_cast<std::shared_future<void>*>(param)->wait();
    return 3;
}

TEST(Thread, TimedWaitOnAThreadThatDoesNotEndTimesOutAndLeavesItRunning) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const auto thread = AfxBeginThread(&WaitForRelease, &released);
    ASSERT_NE(thread, nullptr);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Only a lower limit is checked: the wait must not end early, but a busy machine may make it
    // longer.
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_FALSE(thread->Finished());

    // Still alive: it ends as soon as it is let go.
    release.set_value();
    // Also keeps released alive until the thread has finished using it.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(thread->ExitCode(), 3u);
}

TEST(Thread, NullThreadOrProcedureFails) {
    EXPECT_EQ(AfxBeginThread(nullptr, nullptr), nullptr);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

// The holder's locks are counted: two calls to Lock need two calls to Unlock. After the first
// Unlock another thread is still refused, and only after the second does it get the mutex.
TEST(Mutex, IsReentrantForItsHolderAndTimedForOthers) {
    CMutex mutex;
    ASSERT_TRUE(mutex.Lock(0));
    ASSERT_TRUE(mutex.Lock(0));  // the holder gets it again at once

    // The attempt has to run on another thread, because the holder itself would get in at once.
    // std::launch::async ensures that; a deferred call would run inside get(), on the holder's
    // thread.
    auto attempt = [&mutex](DWORD timeout) {
        return std::async(std::launch::async, [&mutex, timeout] {
            const BOOL got = mutex.Lock(timeout);
            if (got) mutex.Unlock();
            return got;
        });
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(attempt(50).get());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(attempt(0).get());  // still held once
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(attempt(1000).get());
}

// Unlock is refused for a free mutex, for one held by another thread, and for one release too many
// by the former holder.
TEST(Mutex, UnlockByAThreadThatDoesNotHoldItFails) {
    CMutex mutex;
    EXPECT_FALSE(mutex.Unlock());
    ASSERT_TRUE(mutex.Lock());
    EXPECT_FALSE(std::async(std::launch::async, [&mutex] { return mutex.Unlock(); }).get());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock());
}

// A thread that gives the mutex back and takes it again at once, over and
// over, cannot keep sleeping waiters out, and they have it in the order
// they came.
TEST(Mutex, ThreadThatKeepsTakingItAgainCannotStarveTheWaiters) {
    CMutex mutex;
    std::vector<std::string> order;  // written only while holding mutex
    // Held before the waiters start, so that both really have to queue.
    ASSERT_TRUE(mutex.Lock());
    std::vector<std::thread> waiters;
    for (const char* name : {"first", "second"}) {
        // The loop below waits until the count has risen, so "first" is in the queue before the
        // thread for "second" is even started. That fixes the expected order.
        const unsigned before = mutex.Waiting();
        waiters.emplace_back([&mutex, &order, name] {
            ASSERT_TRUE(mutex.Lock());
            order.emplace_back(name);
            mutex.Unlock();
        });
        while (mutex.Waiting() == before) std::this_thread::yield();
    }
    // Far more turns than the waiters can lose.
    constexpr int kTurns = 1000000;
    int turns = 0;
    // Reading order here is sound because this thread holds the mutex whenever the condition is
    // checked: each turn ends with Lock.
    while (order.size() < 2 && turns < kTurns) {
        ASSERT_TRUE(mutex.Unlock());
        ASSERT_TRUE(mutex.Lock());
        ++turns;
    }
    // Has to come before the joins; a waiter still in the queue would otherwise never finish.
    ASSERT_TRUE(mutex.Unlock());
    for (std::thread& waiter : waiters) waiter.join();
    // Shows that the loop ended because both waiters had their turn and not because it ran out of
    // turns.
    EXPECT_LT(turns, kTurns);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(mutex.Waiting(), 0u);
}

// A waiter that times out has to take itself off the queue. If its place stayed, the release could
// hand the mutex to a thread that is gone, and the patient one would wait for ever.
TEST(Mutex, WaiterThatGivesUpLeavesTheQueueForTheNext) {
    CMutex mutex;
    ASSERT_TRUE(mutex.Lock());
    // Queued first, gone before the release.
    EXPECT_FALSE(std::async(std::launch::async, [&mutex] { return mutex.Lock(20); }).get());
    EXPECT_EQ(mutex.Waiting(), 0u);
    std::future<BOOL> patient = std::async(std::launch::async, [&mutex] {
        const BOOL got = mutex.Lock(INFINITE);
        if (got) mutex.Unlock();
        return got;
    });
    while (mutex.Waiting() == 0) std::this_thread::yield();
    ASSERT_TRUE(mutex.Unlock());
    EXPECT_TRUE(patient.get());
    EXPECT_TRUE(mutex.Lock(0));  // free again
    EXPECT_TRUE(mutex.Unlock());
}

// One waits on the mutex itself while another, queued behind it, gives up:
// the queue closes over the gap and the first still has the mutex next.
TEST(Mutex, WaiterQueuedBehindAnotherCanGiveUp) {
    CMutex mutex;
    ASSERT_TRUE(mutex.Lock());
    std::future<BOOL> first = std::async(std::launch::async, [&mutex] {
        const BOOL got = mutex.Lock(INFINITE);
        if (got) mutex.Unlock();
        return got;
    });
    while (mutex.Waiting() == 0) std::this_thread::yield();
    // Gives up from the back of the queue after 20 ms, and the count falls from 2 to 1.
    EXPECT_FALSE(std::async(std::launch::async, [&mutex] { return mutex.Lock(20); }).get());
    EXPECT_EQ(mutex.Waiting(), 1u);
    // Joins after the gap has closed, which checks that the queue can still take a new waiter at
    // its end and reach it later.
    std::future<BOOL> third = std::async(std::launch::async, [&mutex] {
        const BOOL got = mutex.Lock(INFINITE);
        if (got) mutex.Unlock();
        return got;
    });
    while (mutex.Waiting() < 2) std::this_thread::yield();
    ASSERT_TRUE(mutex.Unlock());
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(third.get());
    EXPECT_EQ(mutex.Waiting(), 0u);
}

// Many threads taking the mutex many times: each holds it alone, and every
// hand-over and every fast path keeps the count exact.
TEST(Mutex, ExcludesUnderContention) {
    CMutex mutex;
    int inside = 0;
    long total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // The limit turns a lost wake-up into a failed test instead of one that hangs.
                ASSERT_TRUE(mutex.Lock(5000));
                ASSERT_TRUE(mutex.Lock(0));  // re-entrant under contention too
                // inside and total are plain integers guarded by nothing but the mutex. Two
                // threads inside at once could make inside 2, or lose an addition so that total
                // ends below 16000.
                EXPECT_EQ(++inside, 1);
                ++total;
                --inside;
                mutex.Unlock();
                mutex.Unlock();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(total, 8 * 2000);
    EXPECT_EQ(mutex.Waiting(), 0u);
}

// Installs a recorder for one test and restores the real backend after it.
class Sinks : public ::testing::Test {
protected:
    // The sink is installed by address. The recorder is a member of the fixture, so it outlives
    // TearDown, which takes the sink out again.
    void SetUp() override { platform::InstallOutputSink(&recorder); }
    void TearDown() override { platform::InstallOutputSink(nullptr); }
    platform::Recorder recorder;
};

// The fields depend on the kind: a holds the beep type, the frequency or the mouse flags, b the
// duration of a beep, and dx and dy the signed mouse movement.
TEST_F(Sinks, RecorderKeepsEveryCallInOrder) {
    MessageBeep(MB_ICONEXCLAMATION);
    EXPECT_TRUE(Beep(1000, 50));
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, -3, 7, 0, 0);

    const auto events = recorder.Events();
    // Stops the test on a wrong count, because the lines below index the events directly.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, platform::RecordedOutput::kMessageBeep);
    EXPECT_EQ(events[0].a, MB_ICONEXCLAMATION);
    EXPECT_EQ(events[1].kind, platform::RecordedOutput::kBeep);
    EXPECT_EQ(events[1].a, 1000u);
    EXPECT_EQ(events[1].b, 50u);
    EXPECT_EQ(events[2].kind, platform::RecordedOutput::kMouse);
    EXPECT_EQ(events[2].a, MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN);
    EXPECT_EQ(events[2].dx, -3);
    EXPECT_EQ(events[2].dy, 7);

    EXPECT_EQ(recorder.Events(platform::RecordedOutput::kBeep).size(), 1u);
    recorder.Clear();
    EXPECT_TRUE(recorder.Events().empty());
}

// The range check decides only the result; the sink still sees the call.
TEST_F(Sinks, BeepOutsideTheAudibleRangeFailsButIsStillRecorded) {
    EXPECT_FALSE(Beep(10, 50));
    EXPECT_EQ(recorder.Events(platform::RecordedOutput::kBeep).size(), 1u);
}

TEST_F(Sinks, RecorderTakesCallsFromManyThreads) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // The movement carries the thread's number in dx and the call's number in dy, so each
            // event tells where it came from.
            for (int i = 0; i < kCalls; ++i) mouse_event(MOUSEEVENTF_MOVE, t, i, 0, 0);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const auto events = recorder.Events(platform::RecordedOutput::kMouse);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kCalls));
    // Each thread's calls keep their own order.
    std::vector<int> next(kThreads, 0);
    for (const auto& event : events) {
        // next holds the call number expected from each thread. Events of different threads may
        // mix freely, but a lost, doubled or swapped call within one thread breaks its count.
        EXPECT_EQ(event.dy, next[static_cast<std::size_t>(event.dx)]++);
    }
}

}  // namespace
