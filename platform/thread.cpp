// Worker threads with timed waits, and the re-entrant timed mutex.

#include "platform/thread.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

bool CWinThread::Finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

bool CWinThread::Wait(DWORD milliseconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    if (milliseconds == INFINITE) {
        done_.wait(lock, [this] { return finished_; });
        return true;
    }
    return done_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                          [this] { return finished_; });
}

UINT CWinThread::ExitCode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exitCode_;
}

void CWinThread::MarkFinished(UINT exitCode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        exitCode_ = exitCode;
        finished_ = true;
    }
    done_.notify_all();
}

std::shared_ptr<CWinThread> AfxBeginThread(AFX_THREADPROC proc, void* param, int priority,
                                           UINT stackSize, DWORD createFlags, void* security) {
    (void)priority;
    (void)stackSize;
    (void)createFlags;
    (void)security;
    if (proc == nullptr) return nullptr;
    auto state = std::make_shared<CWinThread>();
    try {
        // Detached: the thread holds its own reference to the shared state,
        // so a wait that gives up leaves both the thread and the state valid.
        std::thread([state, proc, param] { state->MarkFinished(proc(param)); }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return state;
}

DWORD WaitForSingleObject(const std::shared_ptr<CWinThread>& thread, DWORD milliseconds) {
    if (!thread) return WAIT_FAILED;
    return thread->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

struct CMutex::Waiter {
    std::condition_variable head;  // told when it comes to the head
    Waiter* next = nullptr;        // guarded by queue_
};

namespace {

// A held mutex is usually given back within a few hundred nanoseconds (one
// log line's copy), so a contender first tries for about that long before it
// queues: a sleeping thread takes microseconds to wake.
constexpr int kSpins = 200;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

bool CMutex::TryTake(std::thread::id self) {
    if (closed_.load(std::memory_order_relaxed) || !held_.try_lock()) return false;
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

BOOL CMutex::Lock(DWORD timeout) {
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread could have stored its own id.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return TRUE;
    }
    if (TryTake(self)) return TRUE;
    if (timeout == 0) return FALSE;
    for (int spin = 0; spin < kSpins; ++spin) {
        Relax();
        if (TryTake(self)) return TRUE;
    }
    return LockContended(self, timeout);
}

BOOL CMutex::LockContended(std::thread::id self, DWORD timeout) {
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout == INFINITE;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout);
    Waiter waiter;
    std::unique_lock lock(queue_);
    if (last_ != nullptr) {
        last_->next = &waiter;
    } else {
        first_ = &waiter;
    }
    last_ = &waiter;
    waiting_.fetch_add(1, std::memory_order_seq_cst);

    // It sleeps until it is first and no thread waits on the mutex itself,
    // or gives up.
    while (first_ != &waiter || headWaiting_) {
        if (forever) {
            waiter.head.wait(lock);
        } else if (waiter.head.wait_until(lock, deadline) == std::cv_status::timeout &&
                   (first_ != &waiter || headWaiting_)) {
            Dequeue(&waiter);
            waiting_.fetch_sub(1, std::memory_order_seq_cst);
            return FALSE;
        }
    }
    // Now the head: out of the queue, so that once it has the mutex nothing
    // of the queue is left to do while it holds it.
    Dequeue(&waiter);
    headWaiting_ = true;
    lock.unlock();

    // It races newcomers for a while, then shuts them out.
    bool closing = false;
    bool got = false;
    for (;;) {
        if (closing && forever) {
            held_.lock();
            got = true;
        } else {
            const Clock::time_point now = Clock::now();
            Clock::time_point until = closing ? deadline : now + kOvertaken;
            if (!forever) until = std::min(until, deadline);
            // On the system clock: ThreadSanitizer follows pthread_mutex_timedlock
            // but not the monotonic clock's pthread_mutex_clocklock. A clock
            // step only ends a wait early or late; the deadline is checked on
            // the steady clock.
            got = held_.try_lock_until(std::chrono::system_clock::now() + (until - now));
        }
        if (got || (!forever && Clock::now() >= deadline)) break;
        closing = true;
        closed_.store(true, std::memory_order_relaxed);
    }
    closed_.store(false, std::memory_order_relaxed);
    waiting_.fetch_sub(1, std::memory_order_seq_cst);
    if (!got) {
        NextHead();
        return FALSE;
    }
    // The next in line is told when this thread gives the mutex back.
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    tellNext_ = true;
    return TRUE;
}

BOOL CMutex::Unlock() {
    // Windows fails a release by a thread that does not hold the mutex.
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return FALSE;
    if (--depth_ > 0) return TRUE;
    const bool tellNext = tellNext_;
    tellNext_ = false;
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    held_.unlock();
    if (tellNext) NextHead();
    return TRUE;
}

void CMutex::NextHead() {
    std::lock_guard lock(queue_);
    headWaiting_ = false;
    if (first_ != nullptr) first_->head.notify_one();
}

void CMutex::Dequeue(Waiter* waiter) {
    Waiter** link = &first_;
    Waiter* previous = nullptr;
    while (*link != waiter) {
        previous = *link;
        link = &(*link)->next;
    }
    *link = waiter->next;
    if (last_ == waiter) last_ = previous;
}
