#pragma once
// Worker threads and the class library's mutex object.
//
// AfxBeginThread starts the procedure on a new thread and hands back a shared
// handle: a wait on it stays valid after the thread has ended, and a thread
// that outlives a timed wait is left running, never killed.

#include <atomic>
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
// Taking a free mutex and giving back one that nobody waits for are a single
// atomic operation each, with no system call. Under contention the waiters
// queue in arrival order and the releasing thread hands the mutex to the
// first of them directly, so a thread that keeps taking the mutex cannot
// starve the others.
class PLATFORM_API CMutex {
public:
    CMutex() = default;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // TRUE when the mutex was obtained within the timeout (milliseconds).
    BOOL Lock(DWORD timeout = INFINITE);
    BOOL Unlock();

    // Threads queued for the mutex at this moment (tests and diagnostics).
    unsigned Waiting() const { return waiting_.load(std::memory_order_seq_cst); }

private:
    struct Waiter;
    BOOL LockContended(std::thread::id self, DWORD timeout);
    // Gives the mutex to the first waiter, or frees it when none is left.
    void HandOver();

    // The holder, or no thread. Set by the thread that takes a free mutex,
    // or by the releasing thread for the waiter it hands the mutex to;
    // read by every Lock and Unlock. Sequentially consistent with waiting_,
    // so that a release either sees a new waiter or is seen by it.
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;                // the holder's alone
    std::atomic<unsigned> waiting_{0};  // queue length; written under queue_
    // The waiters, oldest first. A waiter is handed the mutex (its granted
    // flag set, its condition variable told) under this lock; the
    // standard primitives let ThreadSanitizer follow every hand-over.
    std::mutex queue_;
    Waiter* first_ = nullptr;  // guarded by queue_
    Waiter* last_ = nullptr;   // guarded by queue_
};
