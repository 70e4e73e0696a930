// The exports of the virtual arm: the five operations that the driver
// imports, and the control calls of cms_control.h. Nothing is thrown across
// the boundary.

#include <algorithm>
#include <utility>

#include "kovra/host/cms.h"
#include "outside/cms/cms_control.h"
#include "outside/cms/virtual_arm.h"
#include "outside/guarded.h"

namespace {

using cms::VirtualArm;

constexpr const char* kVirtualArmFailure = "cms: unexpected failure in the virtual arm";

// Binds the failure text, so an export gives just its fallback answer and its body. Result is
// deduced from the fallback, which is why ArmSelect passes 0.0 and not 0: the answer has to stay a
// double.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) {
    return outside::Guarded(kVirtualArmFailure, std::move(failure), std::move(body));
}

}  // namespace

extern "C" {

int ArmOpen(HWND /*window: a real arm's library owns a window; this one has none*/) {
    return Guarded(0, [] { return VirtualArm::Instance().Open(); });
}

// The caller's array needs room for kProbeCount records. Null is answered with 0.
int ArmProbeInfo(ProbeInfo* probes) {
    return Guarded(0, [&] { return VirtualArm::Instance().ProbeRecords(probes); });
}

// The number is read through the pointer and not changed. 0.0 covers a null pointer and a number
// that is not configured.
double ArmSelect(int* armNumber, int* /*spare: left to the caller*/) {
    return Guarded(0.0, [&] { return VirtualArm::Instance().Select(armNumber); });
}

// May block, in queue mode even without limit. point takes six doubles and angles seven; either
// may be null, and the sample is used up all the same.
int ArmRead(double* point, double* angles) {
    return Guarded(0, [&] { return VirtualArm::Instance().Read(point, angles); });
}

int ArmClose(HWND /*window*/) {
    return Guarded(0, [] { return VirtualArm::Instance().Close(); });
}

int cms_configure_from_environment(void) {
    return Guarded(0, [] { return VirtualArm::Instance().ConfigureFromEnvironment(); });
}

void cms_reset(void) {
    VirtualArm::Instance().Reset();
}

void cms_set_mode(int mode) {
    VirtualArm::Instance().SetMode(mode);
}

// The path is copied into the configuration, so the caller's text need not outlive the call. The
// body returns 0 just to give Guarded a result.
void cms_set_session(const char* path, double speed, int loop) {
    Guarded(0, [&] {
        VirtualArm::Instance().SetSession(path, speed, loop != 0);
        return 0;
    });
}

void cms_set_probes(const ProbeInfo probes[kProbeCount]) {
    VirtualArm::Instance().SetProbes(probes);
}

void cms_set_arm_numbers(int first, int second) {
    VirtualArm::Instance().SetArmNumbers(first, second);
}

void cms_set_read_timeout(int milliseconds) {
    VirtualArm::Instance().SetReadTimeout(milliseconds);
}

// The sample is complete before Push takes the lock; a null array leaves the zeros that Sample
// starts with.
void cms_push_sample(int status, const double six[6], const double seven[7], int armNumber) {
    Guarded(0, [&] {
        cms::Sample sample;
        sample.status = status;
        sample.arm = armNumber;
        if (six != nullptr) std::copy(six, six + 6, sample.point.begin());
        if (seven != nullptr) std::copy(seven, seven + 7, sample.angles.begin());
        VirtualArm::Instance().Push(sample);
        return 0;
    });
}

int cms_queue_depth(void) {
    return VirtualArm::Instance().QueueDepth();
}

void cms_clear_queue(void) {
    VirtualArm::Instance().ClearQueue();
}

void cms_release_readers(void) {
    VirtualArm::Instance().ReleaseReaders();
}

int cms_blocked_readers(void) {
    return VirtualArm::Instance().BlockedReaders();
}

// A timeoutMs of 0 or less tests the count once without waiting.
int cms_wait_blocked_readers(int count, int timeoutMs) {
    return VirtualArm::Instance().WaitBlockedReaders(count, timeoutMs) ? 1 : 0;
}

void cms_fail_next_open(void) {
    VirtualArm::Instance().FailNextOpen();
}

void cms_stall(int on) {
    VirtualArm::Instance().Stall(on != 0);
}

// A new count replaces what is left of the last one; 0 or less ends the garbage.
void cms_garbage_samples(int count) {
    VirtualArm::Instance().Garbage(count);
}

int cms_open_calls(void) {
    return VirtualArm::Instance().OpenCalls();
}

int cms_close_calls(void) {
    return VirtualArm::Instance().CloseCalls();
}

int cms_read_calls(void) {
    return VirtualArm::Instance().ReadCalls();
}

// Refused numbers count and are remembered too. A call with a null pointer counts but leaves the
// last number as it was.
int cms_select_calls(int* lastArmNumber) {
    return VirtualArm::Instance().SelectCalls(lastArmNumber);
}

int cms_selected_arm(void) {
    return VirtualArm::Instance().SelectedArm();
}

int cms_is_open(void) {
    return VirtualArm::Instance().IsOpen() ? 1 : 0;
}
}
