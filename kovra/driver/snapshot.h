#pragma once
// Values published as a whole between threads without a lock.
//
// A sequence lock: a writer makes the sequence odd, stores the values and
// makes it even again; a reader retries while the sequence is odd or changed
// under it. The values are atomics stored with release and loaded with
// acquire order, so a reader that sees a new value also sees the odd
// sequence before it, without fences (which ThreadSanitizer cannot follow);
// on x86 both are plain moves. A writer claims the odd sequence with a
// compare-and-swap, so several writers may store without interleaving; a
// value with one writing thread only is stored with StoreFromSoleWriter,
// which needs no such claim (on x86 a locked instruction less).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kovra/geometry/point3.h"

template <std::size_t N>
class DoubleSnapshot {
public:
    using Values = std::array<double, N>;

    DoubleSnapshot() = default;
    DoubleSnapshot(const DoubleSnapshot&) = delete;
    DoubleSnapshot& operator=(const DoubleSnapshot&) = delete;

    void Store(const Values& values) {
        std::uint32_t seq = sequence_.load(std::memory_order_relaxed);
        for (;;) {
            if ((seq & 1U) == 0U &&
                sequence_.compare_exchange_weak(seq, seq + 1U, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
                break;
            }
            seq = sequence_.load(std::memory_order_relaxed);
        }
        for (std::size_t i = 0; i < N; ++i) values_[i].store(values[i], std::memory_order_release);
        sequence_.store(seq + 2U, std::memory_order_release);
    }

    // Store for a value that one thread alone ever writes: the sequence is
    // made odd with a plain store, which the values' release stores keep
    // ahead of them.
    void StoreFromSoleWriter(const Values& values) {
        const std::uint32_t seq = sequence_.load(std::memory_order_relaxed);
        sequence_.store(seq + 1U, std::memory_order_relaxed);
        for (std::size_t i = 0; i < N; ++i) values_[i].store(values[i], std::memory_order_release);
        sequence_.store(seq + 2U, std::memory_order_release);
    }

    Values Load() const {
        Values values;
        for (;;) {
            const std::uint32_t before = sequence_.load(std::memory_order_acquire);
            if ((before & 1U) != 0U) continue;
            for (std::size_t i = 0; i < N; ++i) {
                values[i] = values_[i].load(std::memory_order_acquire);
            }
            if (sequence_.load(std::memory_order_acquire) == before) return values;
        }
    }

private:
    std::atomic<std::uint32_t> sequence_{0};
    std::array<std::atomic<double>, N> values_{};
};

// One CPoint3.
class PointSnapshot {
public:
    void Store(const CPoint3& point) { values_.Store({point.x, point.y, point.z}); }
    void StoreFromSoleWriter(const CPoint3& point) {
        values_.StoreFromSoleWriter({point.x, point.y, point.z});
    }
    CPoint3 Load() const {
        const auto v = values_.Load();
        return CPoint3(v[0], v[1], v[2]);
    }

private:
    DoubleSnapshot<3> values_;
};

// A capture: its point, its direction and a running number, so that the
// timer reports each capture once even when the reader publishes the next
// one between the timer's test of the flag and its read of the record.
struct CaptureRecord {
    CPoint3 point;
    CPoint3 direction;
    std::uint64_t sequence = 0;
};

class CaptureSnapshot {
public:
    void Store(const CaptureRecord& record) {
        values_.Store({record.point.x, record.point.y, record.point.z, record.direction.x,
                       record.direction.y, record.direction.z,
                       static_cast<double>(record.sequence)});
    }
    CaptureRecord Load() const {
        const auto v = values_.Load();
        CaptureRecord record;
        record.point = CPoint3(v[0], v[1], v[2]);
        record.direction = CPoint3(v[3], v[4], v[5]);
        record.sequence = static_cast<std::uint64_t>(v[6]);
        return record;
    }

private:
    // The running number travels as a double: exact up to 2^53 captures.
    DoubleSnapshot<7> values_;
};
