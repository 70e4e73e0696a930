// Worker threads with timed waits, and the re-entrant timed mutex.

#include "platform/thread.h"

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
    std::thread::id self;
    std::condition_variable handed;
    bool granted = false;  // guarded by queue_
    Waiter* next = nullptr;
};

BOOL CMutex::Lock(DWORD timeout) {
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread could have stored its own id.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return TRUE;
    }
    std::thread::id free{};
    if (owner_.compare_exchange_strong(free, self, std::memory_order_seq_cst)) {
        depth_ = 1;
        return TRUE;
    }
    return LockContended(self, timeout);
}

BOOL CMutex::LockContended(std::thread::id self, DWORD timeout) {
    std::unique_lock lock(queue_);
    Waiter waiter;
    waiter.self = self;
    if (last_ != nullptr) {
        last_->next = &waiter;
    } else {
        first_ = &waiter;
    }
    last_ = &waiter;
    waiting_.fetch_add(1, std::memory_order_seq_cst);

    // The holder may have released before it could see this waiter; the
    // first in the queue then takes the free mutex itself.
    std::thread::id free{};
    if (first_ == &waiter && owner_.compare_exchange_strong(free, self)) {
        waiter.granted = true;
        first_ = waiter.next;
        if (first_ == nullptr) last_ = nullptr;
        waiting_.fetch_sub(1, std::memory_order_seq_cst);
    }
    const auto granted = [&] { return waiter.granted; };
    if (timeout == INFINITE) {
        waiter.handed.wait(lock, granted);
    } else if (!waiter.handed.wait_for(lock, std::chrono::milliseconds(timeout), granted)) {
        // Out of the queue; nobody can hand it the mutex any more.
        Waiter** link = &first_;
        Waiter* previous = nullptr;
        while (*link != &waiter) {
            previous = *link;
            link = &(*link)->next;
        }
        *link = waiter.next;
        if (last_ == &waiter) last_ = previous;
        waiting_.fetch_sub(1, std::memory_order_seq_cst);
        return FALSE;
    }
    depth_ = 1;
    return TRUE;
}

BOOL CMutex::Unlock() {
    // Windows fails a release by a thread that does not hold the mutex.
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return FALSE;
    if (--depth_ > 0) return TRUE;
    if (waiting_.load(std::memory_order_seq_cst) == 0) {
        owner_.store(std::thread::id{}, std::memory_order_seq_cst);
        // A thread that queued meanwhile may have found the mutex still held.
        if (waiting_.load(std::memory_order_seq_cst) == 0) return TRUE;
        std::lock_guard lock(queue_);
        std::thread::id free{};
        if (first_ != nullptr && owner_.compare_exchange_strong(free, first_->self)) HandOver();
        return TRUE;
    }
    std::lock_guard lock(queue_);
    if (first_ == nullptr) {
        // The waiters it saw gave up in the meantime.
        owner_.store(std::thread::id{}, std::memory_order_seq_cst);
        return TRUE;
    }
    owner_.store(first_->self, std::memory_order_seq_cst);
    HandOver();
    return TRUE;
}

void CMutex::HandOver() {
    Waiter* waiter = first_;
    first_ = waiter->next;
    if (first_ == nullptr) last_ = nullptr;
    waiting_.fetch_sub(1, std::memory_order_seq_cst);
    waiter->granted = true;
    waiter->handed.notify_one();
}
