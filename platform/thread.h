#pragma once
// Worker threads and the class library's mutex object.
//
// AfxBeginThread starts the procedure on a new thread and hands back a shared
// handle: a wait on it stays valid after the thread has ended, and a thread
// that outlives a timed wait is left running, never killed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/types.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

constexpr int THREAD_PRIORITY_NORMAL = 0;

using AFX_THREADPROC = UINT (*)(void* param);

class PLATFORM_API CWinThread {
public:
    CWinThread() = default;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // True once the procedure has returned.
    bool Finished() const;
    // Waits up to the given milliseconds (INFINITE: no limit); true when ended.
    bool Wait(DWORD milliseconds) const;
    // The procedure's result; meaningful once Finished().
    UINT ExitCode() const;

    // Called on the worker thread when the procedure returns.
    void MarkFinished(UINT exitCode);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable done_;
    bool finished_ = false;
    UINT exitCode_ = 0;
};

// Starts proc(param) on a new thread; null when the thread could not be
// started. Priority, stack size, flags and security are accepted and ignored.
PLATFORM_API std::shared_ptr<CWinThread> AfxBeginThread(AFX_THREADPROC proc, void* param,
                                                        int priority = THREAD_PRIORITY_NORMAL,
                                                        UINT stackSize = 0, DWORD createFlags = 0,
                                                        void* security = nullptr);

// WAIT_OBJECT_0 when the thread has ended within the time, else WAIT_TIMEOUT;
// WAIT_FAILED for a null thread.
PLATFORM_API DWORD WaitForSingleObject(const std::shared_ptr<CWinThread>& thread,
                                       DWORD milliseconds);

// Re-entrant for the thread that holds it; every wait is bounded by its
// timeout. Unlock by a thread that does not hold it fails (FALSE) and leaves
// the mutex as it is.
//
// Taking a free mutex and giving back one that nobody waits for cost no
// system call (an atomic operation each, in the standard timed mutex
// beneath). A contender tries for a moment before it queues; queued threads
// come to the head in arrival order, and only the head waits on the mutex
// itself, so a release wakes at most one thread and never hands the mutex to
// one still asleep. A thread that gives the mutex back and takes it again at
// once may overtake the head, but for kOvertaken at most: then the head
// closes the mutex to newcomers until it has had it. So no thread can starve
// the others, and the mutex stays free for others while a sleeper wakes.
class PLATFORM_API CMutex {
public:
    CMutex() = default;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // TRUE when the mutex was obtained within the timeout (milliseconds).
    BOOL Lock(DWORD timeout = INFINITE);
    BOOL Unlock();

    // How long the head of the queue races threads that have not queued
    // before it shuts them out.
    static constexpr std::chrono::microseconds kOvertaken{1000};

    // Threads queued for the mutex at this moment (tests and diagnostics).
    unsigned Waiting() const { return waiting_.load(std::memory_order_seq_cst); }

private:
    struct Waiter;
    bool TryTake(std::thread::id self);
    BOOL LockContended(std::thread::id self, DWORD timeout);
    void Dequeue(Waiter* waiter);  // queue_ held
    // No thread waits on held_ any more: the first in the queue is told.
    void NextHead();

    // Exclusion itself; the standard primitive lets ThreadSanitizer follow
    // every hand-over.
    std::timed_mutex held_;
    // The holder, or no thread: read by every Lock and Unlock, and only the
    // holder stores its own id.
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;     // the holder's alone
    bool tellNext_ = false;  // the holder's alone: it came from the queue
    // Set by the head of the queue once overtaken for kOvertaken: threads
    // not yet queued then queue instead of taking the mutex.
    std::atomic<bool> closed_{false};
    // Queued threads and the one waiting on held_.
    std::atomic<unsigned> waiting_{0};
    // The queued threads, oldest first, and whether one has left the queue
    // to wait on held_ and not yet told the next.
    std::mutex queue_;
    bool headWaiting_ = false;  // guarded by queue_
    Waiter* first_ = nullptr;   // guarded by queue_
    Waiter* last_ = nullptr;    // guarded by queue_
};
