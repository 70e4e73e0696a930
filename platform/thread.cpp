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

BOOL CMutex::Lock(DWORD timeout) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(state_);
    if (owner_ == self) {
        ++depth_;
        return TRUE;
    }
    const auto free = [this] { return owner_ == std::thread::id{}; };
    if (timeout == INFINITE) {
        released_.wait(lock, free);
    } else if (!released_.wait_for(lock, std::chrono::milliseconds(timeout), free)) {
        return FALSE;
    }
    owner_ = self;
    depth_ = 1;
    return TRUE;
}

BOOL CMutex::Unlock() {
    {
        std::lock_guard<std::mutex> lock(state_);
        // Windows fails a release by a thread that does not hold the mutex.
        if (owner_ != std::this_thread::get_id()) return FALSE;
        if (--depth_ > 0) return TRUE;
        owner_ = std::thread::id{};
    }
    released_.notify_one();
    return TRUE;
}
