// kovra-logkeeper: takes a log's lines out of the ring its writer puts them
// in and appends them to the file, to the last one also when the writer has
// died. Started by the platform library with the descriptors of log_ring.h;
// of no use by hand.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/log_ring.h"

namespace {

namespace ring = platform::log_ring;

constexpr const char* kUsage =
    "usage: kovra-logkeeper\n"
    "Writes a debug log for the process that logs: that process puts its lines\n"
    "in memory shared with the keeper, which appends them to the log, also the\n"
    "last ones when the process has ended without a word (a crash, SIGKILL),\n"
    "and then exits. The driver starts it beside each debug log it opens, on\n"
    "descriptors 3 (the ring), 4 (the log) and 5 (its life line); started any\n"
    "other way it exits with status 64.\n";

// While lines keep coming the ring is looked at every millisecond, so a
// writer makes no system call; after this many empty looks the keeper
// sleeps until a writer wakes it.
constexpr int kLooksBeforeSleep = 20;
constexpr int kLookMs = 1;

// Waits up to timeoutMs (-1: for ever) for a byte from the writer; false
// once the writer's end is closed: it is done, or dead.
bool WriterStillThere(int timeoutMs) {
    pollfd line{ring::kSocketFd, POLLIN, 0};
    const int ready = ::poll(&line, 1, timeoutMs);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char wakes[64];
    const ssize_t n = ::read(ring::kSocketFd, wakes, sizeof wakes);
    return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 64;
    }
    struct stat ringStatus {};
    struct stat logStatus {};
    if (::fstat(ring::kRingFd, &ringStatus) != 0 || ::fstat(ring::kLogFd, &logStatus) != 0 ||
        ::fcntl(ring::kSocketFd, F_GETFD) < 0 ||
        static_cast<std::uint64_t>(ringStatus.st_size) != ring::kHeaderSize + ring::kCapacity) {
        std::fputs(kUsage, stderr);
        return 64;
    }
    // The writer's terminal and signals to its group are not ours: the keeper
    // ends only when the writer has.
    for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) ::signal(signal, SIG_IGN);

    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(ringStatus.st_size),
                          PROT_READ | PROT_WRITE, MAP_SHARED, ring::kRingFd, 0);
    if (mapped == MAP_FAILED) return 1;
    auto* header = static_cast<ring::Header*>(mapped);
    if (header->magic != ring::kMagic || header->capacity != ring::kCapacity) return 1;
    const char ready = 'R';
    if (::write(ring::kSocketFd, &ready, 1) != 1) return 1;

    const char* text = static_cast<const char*>(mapped) + ring::kHeaderSize;
    std::uint64_t tail = header->tail.load(std::memory_order_relaxed);
    // Takes out what the writer put in so far; false for a ring no writer
    // could have left.
    auto takeOut = [&] {
        const std::uint64_t head = header->head.load(std::memory_order_seq_cst);
        if (head - tail > ring::kCapacity) return false;
        // Text the file system refuses is dropped, as a refused write is.
        ring::WriteRange(ring::kLogFd, text, ring::kCapacity, tail, head);
        tail = head;
        header->tail.store(tail, std::memory_order_release);
        return true;
    };
    int emptyLooks = 0;
    for (bool there = true; there;) {
        if (header->head.load(std::memory_order_seq_cst) != tail) {
            if (!takeOut()) return 1;
            emptyLooks = 0;
            continue;
        }
        if (++emptyLooks < kLooksBeforeSleep) {
            there = WriterStillThere(kLookMs);
            continue;
        }
        header->sleeping.store(1, std::memory_order_seq_cst);
        if (header->head.load(std::memory_order_seq_cst) == tail) there = WriterStillThere(-1);
        header->sleeping.store(0, std::memory_order_seq_cst);
        emptyLooks = 0;
    }
    // The writer is done or dead: the rest, and the keeper ends.
    if (!takeOut()) return 1;
    return 0;
}
