/*
 * Plays the arm behind the exported calls. One object holds the configuration, the queue of pushed
 * samples and the loaded session, and its mutex guards them. Open decides whether the arm connects
 * and, for replay, loads the session; Read then loops, judging the state afresh after a wake-up,
 * until it has a sample or a reason to answer without one. Calls that give a waiting reader
 * something new wake it through readers_, and those that must end its call also raise release_.
 * Readers report their waits through watchers_.
 */
#include "outside/cms/virtual_arm.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace cms {

namespace {

// An arm that is closed, or a replay past its end, answers status 0 at this
// pace, so a reader that keeps calling neither spins nor waits long to see
// its own stop flag. 100 ms is half the driver's timer period.
constexpr auto kIdlePace = std::chrono::milliseconds(100);

// The recorded rate when a session cannot tell its own (a single sample).
constexpr double kDefaultIntervalMs = 10.0;

// The buttons of the status word; a replay that has ended presses none.
constexpr int kStatusCapture = 0x02;
constexpr int kStatusCommand = 0x08;

}  // namespace

// The object is built at the first call, which is also when the environment is first read. The
// language makes that construction happen once even if several threads arrive together.
VirtualArm& VirtualArm::Instance() {
    static VirtualArm arm;
    return arm;
}

VirtualArm::VirtualArm() : config_(ConfigFromEnvironment()) {
    selected_ = config_.armNumbers[0];
}

// The caller holds mutex_. A counter serves better than a flag, which someone would have to clear:
// a reader that came in at 4 leaves when it sees 5, while one that arrives later notes 5 and waits
// as usual.
void VirtualArm::ReleaseLocked() {
    ++release_;
    readers_.notify_all();
}

// Waits once and promises nothing about why it returned: a notice, the deadline or a spurious
// wake-up. The caller therefore has to loop and test again. The mutex is free during the wait, and
// blocked_ is raised before that, so a watcher that gets the lock sees this reader counted.
void VirtualArm::WaitLocked(std::unique_lock<std::mutex>& lock,
                            const std::optional<Clock::time_point>& deadline) {
    ++blocked_;
    watchers_.notify_all();
    if (deadline) {
        readers_.wait_until(lock, *deadline);
    } else {
        readers_.wait(lock);
    }
    --blocked_;
}

bool VirtualArm::ForSelectedArm(const Sample& sample) const {
    return sample.arm == 0 || sample.arm == selected_;
}

// Looks from next_ onwards. Samples of the other arm that are passed over are not returned to
// before the next loop or the next replay Open.
std::optional<std::size_t> VirtualArm::NextReplaySample() const {
    for (std::size_t i = next_; i < session_.size(); ++i) {
        if (ForSelectedArm(session_[i])) return i;
    }
    return std::nullopt;
}

// Needs a loaded session and a speed above 0, as it divides by it. With the first sample at 1000
// ms, this one at 1500, speed 2 and no loop offset, the sample is due 250 ms after start_.
VirtualArm::Clock::time_point VirtualArm::DueTime(const Sample& sample) const {
    const double elapsedMs =
        (sample.timeMs - session_.front().timeMs + loopOffsetMs_) / config_.speed;
    // The clock counts nanoseconds in 64 bits. A sample further away than
    // 2^62 ns (146 years: a recorded gap of centuries, a tiny speed, many
    // loops of a long session) is never due, rather than overflowing.
    constexpr double kFarthestNs = 0x1p62;
    const double elapsedNs = elapsedMs * 1e6;
    // Written as a negation so that NaN, which fails any comparison, also counts as too far away
    // and does not reach the cast.
    if (!(elapsedNs < kFarthestNs)) return Clock::time_point::max();
    if (!(elapsedNs > 0.0)) return start_;
    return start_ + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::nanoseconds(static_cast<std::int64_t>(elapsedNs)));
}

// The arm seems to rest at its last position with the buttons let go: status 0x0b becomes 0x01.
// Without a sample for the selected arm there is nothing to hold.
std::optional<Sample> VirtualArm::HeldAfterEnd() const {
    for (auto it = session_.rbegin(); it != session_.rend(); ++it) {
        if (!ForSelectedArm(*it)) continue;
        Sample held = *it;
        held.status &= ~(kStatusCapture | kStatusCommand);
        return held;
    }
    return std::nullopt;
}

int VirtualArm::Open() {
    std::lock_guard lock(mutex_);
    ++openCalls_;
    ReleaseLocked();  // a reader of the old session does not read the new one
    // Cleared before the checks, so a failed Open leaves the arm closed even if it was open
    // before.
    open_ = false;
    // The switch is used up here ahead of the other checks, so it is spent even when the
    // configuration would have failed the call anyway.
    if (failNextOpen_) {
        failNextOpen_ = false;
        return 0;
    }
    if (!config_.error.empty()) {
        std::fprintf(stderr, "cms: virtual arm not connected: %s\n", config_.error.c_str());
        return 0;
    }
    if (config_.mode == kCmsDisconnected) return 0;
    if (config_.mode == kCmsReplay) {
        SessionParse parsed = ReadSessionFile(config_.sessionPath);
        if (!parsed.ok) {
            std::fprintf(stderr, "cms: virtual arm not connected: %s\n", parsed.error.c_str());
            return 0;
        }
        session_ = std::move(parsed.samples);
        next_ = 0;
        loopOffsetMs_ = 0.0;
        const std::size_t n = session_.size();
        double interval = n >= 2 ? session_[n - 1].timeMs - session_[n - 2].timeMs : 0.0;
        // Two last samples with equal times would give 0. The default keeps the loop period above
        // 0, so each round lies later than the one before.
        if (interval <= 0.0) interval = kDefaultIntervalMs;
        // The next round starts one sample interval after the last sample.
        loopPeriodMs_ = session_.back().timeMs - session_.front().timeMs + interval;
        start_ = Clock::now();
    }
    open_ = true;
    return 1;
}

int VirtualArm::ProbeRecords(ProbeInfo* probes) {
    if (probes == nullptr) return 0;
    std::lock_guard lock(mutex_);
    std::copy(config_.probes.begin(), config_.probes.end(), probes);
    return 1;
}

double VirtualArm::Select(const int* armNumber) {
    std::lock_guard lock(mutex_);
    ++selectCalls_;
    if (armNumber == nullptr) return 0.0;
    // Remembered before the check, so SelectCalls reports refused numbers too.
    lastSelect_ = *armNumber;
    if (*armNumber != config_.armNumbers[0] && *armNumber != config_.armNumbers[1]) {
        return 0.0;  // no such arm: the one selected before stays
    }
    selected_ = *armNumber;
    readers_.notify_all();  // samples may wait for this arm
    return 1.0;
}

int VirtualArm::Read(double* point, double* angles) {
    std::unique_lock lock(mutex_);
    ++readCalls_;
    // Noted under the lock, so a release from here on ends this call and an earlier one does not.
    const std::uint64_t release = release_;
    std::optional<Clock::time_point> idleUntil;  // set once a timed idle answer is due
    auto idle = [&](Clock::duration pace) {
        // The deadline is set once per call. Setting it anew after each wake-up would let frequent
        // notices put the answer off without end.
        if (!idleUntil) idleUntil = Clock::now() + pace;
        return Clock::now() >= *idleUntil;
    };
    std::optional<Sample> sample;
    for (;;) {
        // Stands first, so a released reader takes no sample even if one is ready.
        if (release_ != release) break;
        if (!open_) {
            if (idle(kIdlePace)) break;
            WaitLocked(lock, idleUntil);
            continue;
        }
        // Stands before the sources, so queued samples stay queued during a stall. There is no
        // deadline: Stall(false) or a release has to wake the reader.
        if (stall_) {
            WaitLocked(lock, std::nullopt);
            continue;
        }
        if (config_.mode == kCmsQueue) {
            // Takes the oldest sample for the selected arm, even from the middle; samples for the
            // other arm keep their place and order.
            const auto found = std::find_if(queue_.begin(), queue_.end(),
                                            [&](const Sample& s) { return ForSelectedArm(s); });
            if (found != queue_.end()) {
                sample = *found;
                queue_.erase(found);
                break;
            }
            if (config_.readTimeoutMs >= 0) {
                // With a timeout of 0 the deadline has passed at once, so Read becomes a poll of
                // the queue.
                if (idle(std::chrono::milliseconds(config_.readTimeoutMs))) break;
                WaitLocked(lock, idleUntil);
            } else {
                WaitLocked(lock, std::nullopt);
            }
            continue;
        }
        if (config_.mode == kCmsReplay && !session_.empty()) {
            const std::optional<std::size_t> index = NextReplaySample();
            if (!index) {
                const bool anyForArm =
                    std::any_of(session_.begin(), session_.end(),
                                [&](const Sample& s) { return ForSelectedArm(s); });
                // Without a sample for this arm, rewinding would spin here forever with the mutex
                // held; anyForArm prevents that.
                if (config_.loop && anyForArm) {
                    next_ = 0;
                    loopOffsetMs_ += loopPeriodMs_;
                    continue;
                }
                if (idle(kIdlePace)) {
                    sample = HeldAfterEnd();
                    break;
                }
                WaitLocked(lock, idleUntil);
                continue;
            }
            // Speed 0 skips the clock. A reader that falls behind gets the overdue samples one
            // after another, and none is dropped for lateness.
            if (config_.speed > 0.0) {
                const Clock::time_point due = DueTime(session_[*index]);
                if (Clock::now() < due) {
                    WaitLocked(lock, due);
                    // Goes round again because the selected arm or the mode may have changed
                    // during the wait, so index may be out of date.
                    continue;
                }
            }
            sample = session_[*index];
            next_ = *index + 1;
            break;
        }
        // Open in a mode that has nothing to read (switched after ArmOpen).
        if (idle(kIdlePace)) break;
        WaitLocked(lock, idleUntil);
    }
    // An answer without a sample does not use up the count, but a position held after the end of a
    // replay does.
    if (sample && garbage_ > 0) {
        --garbage_;
        sample->point.fill(std::numeric_limits<double>::quiet_NaN());
        sample->angles.fill(std::numeric_limits<double>::quiet_NaN());
    }
    // Without a sample the outputs are still written, as zeros with status 0, so the caller's
    // arrays hold no old values.
    const Sample out = sample.value_or(Sample{});
    if (point != nullptr) std::copy(out.point.begin(), out.point.end(), point);
    if (angles != nullptr) std::copy(out.angles.begin(), out.angles.end(), angles);
    return out.status;
}

int VirtualArm::Close() {
    std::lock_guard lock(mutex_);
    ++closeCalls_;
    // Closed before the release, so a reader that calls again at once finds the arm closed.
    // Closing an arm that is not open also answers 1.
    open_ = false;
    ReleaseLocked();
    return 1;
}

int VirtualArm::ConfigureFromEnvironment() {
    std::lock_guard lock(mutex_);
    // An open arm stays open, and the queue and the loaded session are kept; the release makes
    // waiting readers return.
    config_ = ConfigFromEnvironment();
    selected_ = config_.armNumbers[0];
    ReleaseLocked();
    if (!config_.error.empty()) {
        std::fprintf(stderr, "cms: %s\n", config_.error.c_str());
        return 0;
    }
    return 1;
}

void VirtualArm::Reset() {
    std::lock_guard lock(mutex_);
    config_ = ConfigFromEnvironment();
    selected_ = config_.armNumbers[0];
    open_ = false;
    queue_.clear();
    session_.clear();
    next_ = 0;
    stall_ = false;
    garbage_ = 0;
    failNextOpen_ = false;
    // blocked_ and release_ are left out on purpose: waiting readers still have to count
    // themselves down, and they compare release_ with the value they noted.
    openCalls_ = closeCalls_ = readCalls_ = selectCalls_ = 0;
    lastSelect_ = -1;
    ReleaseLocked();
}

void VirtualArm::SetMode(int mode) {
    std::lock_guard lock(mutex_);
    // An unknown mode changes nothing and releases no reader.
    if (mode != kCmsQueue && mode != kCmsReplay && mode != kCmsDisconnected) return;
    config_.mode = mode;
    ReleaseLocked();
}

void VirtualArm::SetSession(const char* path, double speed, bool loop) {
    std::lock_guard lock(mutex_);
    config_.mode = kCmsReplay;
    config_.sessionPath = path != nullptr ? path : "";
    // A negative speed and NaN both fail the comparison and become 0, no pacing.
    config_.speed = speed > 0.0 ? speed : 0.0;
    config_.loop = loop;
    ReleaseLocked();
}

void VirtualArm::SetProbes(const ProbeInfo* probes) {
    if (probes == nullptr) return;
    std::lock_guard lock(mutex_);
    std::copy(probes, probes + kProbeCount, config_.probes.begin());
}

void VirtualArm::SetArmNumbers(int first, int second) {
    std::lock_guard lock(mutex_);
    config_.armNumbers = {first, second};
    selected_ = first;
    // Woken but not released: a waiting reader stays in its call and looks again for samples of
    // the newly selected arm.
    readers_.notify_all();
}

void VirtualArm::SetReadTimeout(int milliseconds) {
    std::lock_guard lock(mutex_);
    config_.readTimeoutMs = milliseconds < 0 ? -1 : milliseconds;
    // Lets a reader that waits without limit take up the new one, counted from its wake-up.
    readers_.notify_all();
}

void VirtualArm::Push(const Sample& sample) {
    std::lock_guard lock(mutex_);
    queue_.push_back(sample);
    // Wakes the readers together; those that find the sample gone or meant for the other arm wait
    // again.
    readers_.notify_all();
}

int VirtualArm::QueueDepth() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size());
}

void VirtualArm::ClearQueue() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

void VirtualArm::ReleaseReaders() {
    std::lock_guard lock(mutex_);
    ReleaseLocked();
}

int VirtualArm::BlockedReaders() {
    std::lock_guard lock(mutex_);
    return blocked_;
}

bool VirtualArm::WaitBlockedReaders(int count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The count is tested before the wait starts, so readers that are already blocked are seen at
    // once.
    return watchers_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                              [&] { return blocked_ >= count; });
}

void VirtualArm::FailNextOpen() {
    std::lock_guard lock(mutex_);
    failNextOpen_ = true;
}

void VirtualArm::Stall(bool on) {
    std::lock_guard lock(mutex_);
    stall_ = on;
    readers_.notify_all();
}

void VirtualArm::Garbage(int count) {
    std::lock_guard lock(mutex_);
    garbage_ = std::max(count, 0);
}

int VirtualArm::OpenCalls() {
    std::lock_guard lock(mutex_);
    return openCalls_;
}

int VirtualArm::CloseCalls() {
    std::lock_guard lock(mutex_);
    return closeCalls_;
}

int VirtualArm::ReadCalls() {
    std::lock_guard lock(mutex_);
    return readCalls_;
}

int VirtualArm::SelectCalls(int* lastArmNumber) {
    std::lock_guard lock(mutex_);
    if (lastArmNumber != nullptr) *lastArmNumber = lastSelect_;
    return selectCalls_;
}

int VirtualArm::SelectedArm() {
    std::lock_guard lock(mutex_);
    return selected_;
}

bool VirtualArm::IsOpen() {
    std::lock_guard lock(mutex_);
    return open_;
}

}  // namespace cms
