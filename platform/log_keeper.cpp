// kovra-logkeeper: holds a log's ring for its writer and, once the writer is
// gone, appends what the writer had not yet written to the file. Started by
// the platform library with the descriptors of log_ring.h; of no use by hand.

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
    "Keeps a debug log's last lines for the process that writes it: when that\n"
    "process ends without writing them (a crash, SIGKILL), the keeper appends\n"
    "them to the log and exits. The driver starts it beside each debug log it\n"
    "opens, on descriptors 3 (the ring), 4 (the log) and 5 (its life line);\n"
    "started any other way it exits with status 64.\n";

// Waits until the writer's end of the socket closes: the writer closed the
// log, or died.
void WaitForTheWriter() {
    for (;;) {
        pollfd line{ring::kSocketFd, POLLIN, 0};
        if (::poll(&line, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        char byte = 0;
        const ssize_t n = ::read(ring::kSocketFd, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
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

    WaitForTheWriter();

    const std::uint64_t head = header->head.load(std::memory_order_acquire);
    const std::uint64_t tail = header->tail.load(std::memory_order_acquire);
    if (head - tail > ring::kCapacity) return 1;  // not a ring a writer left
    const char* text = static_cast<const char*>(mapped) + ring::kHeaderSize;
    if (!ring::WriteRange(ring::kLogFd, text, ring::kCapacity, tail, head)) return 1;
    header->tail.store(head, std::memory_order_release);
    return 0;
}
