#pragma once
// The virtual arm behind the exports of cms.h and cms_control.h: one
// instance per process, every member callable from any thread.
//
// One mutex guards the state. A reader waits on a condition variable, and
// every change that could end its wait (a sample, a selection, release,
// close, open, mode switch, stall switched off) notifies it, so no wait
// spins and every wait ends on request.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "outside/cms/arm_config.h"
#include "outside/cms/session_file.h"

namespace cms {

class VirtualArm {
public:
    using Clock = std::chrono::steady_clock;

    static VirtualArm& Instance();

    // The arm library's operations.
    int Open();
    int ProbeRecords(ProbeInfo* probes);
    double Select(const int* armNumber);
    int Read(double* point, double* angles);
    int Close();

    // Control.
    int ConfigureFromEnvironment();
    void Reset();
    void SetMode(int mode);
    void SetSession(const char* path, double speed, bool loop);
    void SetProbes(const ProbeInfo* probes);
    void SetArmNumbers(int first, int second);
    void SetReadTimeout(int milliseconds);
    void Push(const Sample& sample);
    int QueueDepth();
    void ClearQueue();
    void ReleaseReaders();
    int BlockedReaders();
    bool WaitBlockedReaders(int count, int timeoutMs);
    void FailNextOpen();
    void Stall(bool on);
    void Garbage(int count);
    int OpenCalls();
    int CloseCalls();
    int ReadCalls();
    int SelectCalls(int* lastArmNumber);
    int SelectedArm();
    bool IsOpen();

private:
    VirtualArm();

    // Ends every wait in progress: the readers return status 0 with zeros.
    void ReleaseLocked();
    // Waits until notified or the deadline; counts the reader as blocked.
    void WaitLocked(std::unique_lock<std::mutex>& lock,
                    const std::optional<Clock::time_point>& deadline);
    bool ForSelectedArm(const Sample& sample) const;
    // Replay: index of the next sample for the selected arm from next_, or
    // none at the end of the recording.
    std::optional<std::size_t> NextReplaySample() const;
    Clock::time_point DueTime(const Sample& sample) const;
    // What a replay reports after its end: the selected arm's last sample,
    // its buttons released; none when the recording has no line for it.
    std::optional<Sample> HeldAfterEnd() const;

    std::mutex mutex_;
    std::condition_variable readers_;   // readers waiting for a sample
    std::condition_variable watchers_;  // cms_wait_blocked_readers

    ArmConfig config_;
    bool open_ = false;
    int selected_ = 1;
    std::uint64_t release_ = 0;  // bumped to end every wait in progress
    int blocked_ = 0;

    std::deque<Sample> queue_;

    std::vector<Sample> session_;
    std::size_t next_ = 0;
    Clock::time_point start_{};
    double loopOffsetMs_ = 0.0;  // added to recorded times after each loop
    double loopPeriodMs_ = 0.0;

    bool stall_ = false;
    int garbage_ = 0;
    bool failNextOpen_ = false;

    int openCalls_ = 0;
    int closeCalls_ = 0;
    int readCalls_ = 0;
    int selectCalls_ = 0;
    int lastSelect_ = -1;
};

}  // namespace cms
