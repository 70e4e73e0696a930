// The Windows C library's clock(): wall-clock milliseconds since the start.

#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Taken when the platform library is loaded, which is at process start for
// every program that links it.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

// Written by the test thread that drives the manual clock, read by every
// thread that asks for the time; release/acquire so that a reader that sees
// the switch also sees the value set with it.
std::atomic<bool> manualOn{false};
std::atomic<platform::clock_value> manualValue{0};

}  // namespace

namespace platform {

clock_value clock() {
    if (manualOn.load(std::memory_order_acquire)) {
        return manualValue.load(std::memory_order_acquire);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - processStart);
    // A 32-bit clock_t wraps after about 24.8 days, as on Windows.
    return static_cast<clock_value>(static_cast<std::uint32_t>(elapsed.count()));
}

void UseManualClock(clock_value start) {
    manualValue.store(start, std::memory_order_release);
    manualOn.store(true, std::memory_order_release);
}

void AdvanceManualClock(clock_value milliseconds) {
    manualValue.fetch_add(milliseconds, std::memory_order_acq_rel);
}

void SetManualClock(clock_value value) {
    manualValue.store(value, std::memory_order_release);
}

void UseRealClock() {
    manualOn.store(false, std::memory_order_release);
}

}  // namespace platform

void Sleep(DWORD milliseconds) {
    constexpr DWORD kInfinite = 0xFFFFFFFF;
    if (milliseconds == kInfinite) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
