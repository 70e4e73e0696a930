#pragma once
// The ring a log file's lines pass through on their way to the file, shared
// between the writing process and its keeper (kovra-logkeeper).
//
// The ring lives in a memory file (memfd) mapped shared by both: a line
// copied into it is in memory the kernel keeps for the keeper however the
// writer ends. The keeper alone takes the lines out to the file, so each
// reaches it exactly once, also when the writer dies in the middle.
//
// Layout: one header page, then `capacity` bytes of text (a power of two).
// `head` and `tail` count bytes since the ring was made; the text waiting
// for the file is [tail, head), at offsets modulo capacity.

#include <sys/uio.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace platform::log_ring {

inline constexpr std::uint64_t kMagic = 0x474f4c4152564f4bULL;  // "KOVRALOG"
inline constexpr std::size_t kHeaderSize = 4096;
inline constexpr std::uint64_t kCapacity = std::uint64_t{1} << 20;

// The descriptors the keeper is started with.
inline constexpr int kRingFd = 3;    // the memory file, read and written
inline constexpr int kLogFd = 4;     // the log, opened for appending
inline constexpr int kSocketFd = 5;  // one end of a socket pair: the keeper
                                     // sends one byte when it holds the ring;
                                     // the writer sends a byte to wake it, and
                                     // closes its end when it is done (or dies)

struct Header {
    std::uint64_t magic;
    std::uint64_t capacity;
    // Bytes ever put in, stored by the writer after their text.
    alignas(64) std::atomic<std::uint64_t> head;
    // Bytes ever taken out to the file, stored by the keeper.
    alignas(64) std::atomic<std::uint64_t> tail;
    // Set by a keeper about to wait for a byte on the socket; a writer that
    // finds it set takes it back and sends one.
    alignas(64) std::atomic<std::uint32_t> sleeping;
};
static_assert(sizeof(Header) <= kHeaderSize);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the counters are shared with another process");

// Appends the ring's text [from, to) to fd. One writev, so the text lands
// whole beside another process's appends to the same file even where it
// wraps round the ring's end; a short write is continued. False when the
// file system refused it.
inline bool WriteRange(int fd, const char* text, std::uint64_t capacity, std::uint64_t from,
                       std::uint64_t to) {
    while (from < to) {
        const std::uint64_t at = from & (capacity - 1);
        const std::uint64_t first = to - from < capacity - at ? to - from : capacity - at;
        iovec pieces[2] = {{const_cast<char*>(text + at), static_cast<std::size_t>(first)},
                           {const_cast<char*>(text), static_cast<std::size_t>(to - from - first)}};
        const ssize_t n = ::writev(fd, pieces, pieces[1].iov_len > 0 ? 2 : 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        from += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace platform::log_ring
