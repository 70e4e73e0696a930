#pragma once
// The two kinds of atomic the driver core hands between its threads, named
// by the memory order they need, so that a declaration says it:
//
// - RelaxedAtomic: the value carries only itself (a code read for a log
//   line, a stop request, an event that brings no data). Relaxed order.
// - PublishingAtomic: setting the value publishes what the writer stored
//   before it (the point an event flag announces, the object a pointer
//   points to). Stores release and loads acquire, so a thread that sees the
//   value also sees that data.
//
// Load, Store and Exchange, as the snapshots name theirs. On x86 both kinds
// compile to plain moves; the orders matter to the compiler and to
// ThreadSanitizer.

#include <atomic>

template <typename T>
class RelaxedAtomic {
public:
    explicit constexpr RelaxedAtomic(T value = T{}) noexcept : value_(value) {}
    RelaxedAtomic(const RelaxedAtomic&) = delete;
    RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;

    T Load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void Store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }
    T Exchange(T value) noexcept { return value_.exchange(value, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

template <typename T>
class PublishingAtomic {
public:
    explicit constexpr PublishingAtomic(T value = T{}) noexcept : value_(value) {}
    PublishingAtomic(const PublishingAtomic&) = delete;
    PublishingAtomic& operator=(const PublishingAtomic&) = delete;

    T Load() const noexcept { return value_.load(std::memory_order_acquire); }
    void Store(T value) noexcept { value_.store(value, std::memory_order_release); }
    // Takes the value (an event flag's clear): acquire, to see what the
    // setter published; the store half publishes nothing.
    T Exchange(T value) noexcept { return value_.exchange(value, std::memory_order_acquire); }

private:
    std::atomic<T> value_;
};
