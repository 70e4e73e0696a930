#pragma once
// A point published as a whole between threads without a lock.
//
// A sequence lock: a writer makes the sequence odd, stores the three
// coordinates and makes it even again; a reader retries while the sequence is
// odd or changed under it. The coordinates are relaxed atomics, so the
// protocol is free of data races in the language's sense (and TSan clean).
// Several writers may store: a writer claims the odd sequence with a
// compare-and-swap, so two stores never interleave either.

#include <atomic>
#include <cstdint>

#include "kovra/geometry/point3.h"

class PointSnapshot {
public:
    PointSnapshot() = default;
    PointSnapshot(const PointSnapshot&) = delete;
    PointSnapshot& operator=(const PointSnapshot&) = delete;

    void Store(const CPoint3& point) {
        std::uint32_t seq = sequence_.load(std::memory_order_relaxed);
        for (;;) {
            if ((seq & 1U) == 0U &&
                sequence_.compare_exchange_weak(seq, seq + 1U, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
                break;
            }
            seq = sequence_.load(std::memory_order_relaxed);
        }
        // The stores below must not move above the odd sequence.
        std::atomic_thread_fence(std::memory_order_release);
        x_.store(point.x, std::memory_order_relaxed);
        y_.store(point.y, std::memory_order_relaxed);
        z_.store(point.z, std::memory_order_relaxed);
        sequence_.store(seq + 2U, std::memory_order_release);
    }

    CPoint3 Load() const {
        for (;;) {
            const std::uint32_t before = sequence_.load(std::memory_order_acquire);
            if ((before & 1U) != 0U) continue;
            CPoint3 point(x_.load(std::memory_order_relaxed), y_.load(std::memory_order_relaxed),
                          z_.load(std::memory_order_relaxed));
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before) return point;
        }
    }

private:
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<double> x_{0.0};
    std::atomic<double> y_{0.0};
    std::atomic<double> z_{0.0};
};
