// The log's file: lines through a ring that a keeper process writes out, or
// one write(2) per line.

#include "platform/log_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/format.h"
#include "platform/log_ring.h"

#ifndef KOVRA_LOG_KEEPER_FROM_LIBRARY
#define KOVRA_LOG_KEEPER_FROM_LIBRARY "../libexec/kovra"
#endif

namespace platform {

namespace {

namespace ring = log_ring;

constexpr const char* kKeeperName = "kovra-logkeeper";
// How long a keeper has to say it holds the ring before the file is written
// through instead.
constexpr int kKeeperReadyMs = 5000;
// How long a writer waiting for the keeper (a full ring, a reader of this
// process) pauses between looks.
constexpr auto kWaitStep = std::chrono::microseconds(100);

// Counts the forks this process is the child of. A ring made before the
// last belongs to the parent, which puts into it: the child writes through.
std::atomic<unsigned> forkGeneration{0};

void MarkForkedChild() {
    forkGeneration.fetch_add(1, std::memory_order_relaxed);
}

// The keeper beside this library, or in the folder it is installed to.
std::string KeeperPath() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&MarkForkedChild), &self) == 0 ||
        self.dli_fname == nullptr) {
        return {};
    }
    std::string folder = self.dli_fname;
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    for (const std::string& candidate :
         {folder + "/" + kKeeperName,
          folder + "/" KOVRA_LOG_KEEPER_FROM_LIBRARY "/" + std::string(kKeeperName)}) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The length of the text in a file of the given size: up to its last byte
// that is not zero. Read backwards a block at a time.
std::uint64_t TextLength(int fd, std::uint64_t size) {
    constexpr std::uint64_t kBlock = 64 * 1024;
    char block[kBlock];
    std::uint64_t end = size;
    while (end > 0) {
        const std::uint64_t start = end > kBlock ? end - kBlock : 0;
        const auto wanted = static_cast<std::size_t>(end - start);
        const ssize_t got = ::pread(fd, block, wanted, static_cast<off_t>(start));
        if (got != static_cast<ssize_t>(wanted)) return size;  // unreadable: keep it all
        for (std::size_t i = wanted; i > 0; --i) {
            if (block[i - 1] != '\0') return start + i;
        }
        end = start;
    }
    return 0;
}

}  // namespace

// The ring and its keeper, which takes the lines out to the file.
class LogFile::Ring {
public:
    // Null when no keeper could be started to hold it.
    static Ring* Start(int fd);
    // Lets the keeper go once it has written the ring out; what a keeper
    // that died left in it is written here.
    ~Ring();
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    // Made in a process this one is a fork of.
    bool Inherited() const { return generation_ != forkGeneration.load(std::memory_order_relaxed); }
    // Copies bytes into the ring; answers how many, fewer when the keeper is
    // gone (the ring then takes no more).
    std::size_t Put(const char* bytes, std::size_t size);
    // Waits until the text put so far is in the file (or the keeper is gone).
    void Drain();
    // Drains every ring of this process that writes the file of status.
    static void DrainAllWriting(const struct stat& status);

    // The open rings of this process.
    static std::mutex ringsMutex;
    static std::vector<Ring*>& OpenRings();

private:
    Ring(int fd, int memory, void* mapped);
    bool StartKeeper();
    // A keeper that sleeps is woken: a byte on the socket.
    void WakeKeeper();
    // The keeper's end of the socket is closed: it died.
    bool KeeperGone() const;
    // Pauses until done() or the keeper is gone; answers done().
    template <typename Done>
    bool WaitFor(Done done);

    int fd_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int memory_;
    void* mapped_;
    ring::Header* header_;
    char* text_;
    std::uint64_t head_ = 0;  // the writer's own copy of header_->head
    unsigned generation_ = forkGeneration.load(std::memory_order_relaxed);
    int socket_ = -1;
    pid_t keeper_ = -1;
};

std::mutex LogFile::Ring::ringsMutex;

std::vector<LogFile::Ring*>& LogFile::Ring::OpenRings() {
    // Never destroyed: a log may be closed by the destructor of a static
    // object of another library, after this one's statics are gone.
    static auto* rings = new std::vector<Ring*>;
    return *rings;
}

LogFile::Ring* LogFile::Ring::Start(int fd) {
    static std::once_flag forkHandler;
    std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, MarkForkedChild); });

    const std::size_t size = ring::kHeaderSize + ring::kCapacity;
    const int memory = ::memfd_create("kovra-log", MFD_CLOEXEC);
    if (memory < 0) return nullptr;
    void* mapped = MAP_FAILED;
    if (::ftruncate(memory, static_cast<off_t>(size)) == 0) {
        mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    }
    if (mapped == MAP_FAILED) {
        ::close(memory);
        return nullptr;
    }
    auto* started = new Ring(fd, memory, mapped);
    if (!started->StartKeeper()) {
        delete started;
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        started->device_ = status.st_dev;
        started->inode_ = status.st_ino;
    }
    const std::lock_guard<std::mutex> lock(ringsMutex);
    OpenRings().push_back(started);
    return started;
}

LogFile::Ring::Ring(int fd, int memory, void* mapped)
    : fd_(fd),
      memory_(memory),
      mapped_(mapped),
      header_(new (mapped) ring::Header{ring::kMagic, ring::kCapacity, {0}, {0}, {0}}),
      text_(static_cast<char*>(mapped) + ring::kHeaderSize) {}

LogFile::Ring::~Ring() {
    {
        const std::lock_guard<std::mutex> lock(ringsMutex);
        auto& rings = OpenRings();
        rings.erase(std::remove(rings.begin(), rings.end(), this), rings.end());
    }
    if (socket_ >= 0) {
        // The keeper writes what is left and ends.
        ::close(socket_);
        while (::waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
        }
        // A keeper that died before has left it to us.
        ring::WriteRange(fd_, text_, ring::kCapacity, header_->tail.load(std::memory_order_acquire),
                         head_);
    }
    ::munmap(mapped_, ring::kHeaderSize + ring::kCapacity);
    ::close(memory_);
}

bool LogFile::Ring::StartKeeper() {
    const std::string path = KeeperPath();
    int ends[2] = {-1, -1};
    if (path.empty() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    // Above the keeper's fixed descriptors, so that placing one cannot
    // overwrite another.
    const int given[3] = {::fcntl(memory_, F_DUPFD_CLOEXEC, 10), ::fcntl(fd_, F_DUPFD_CLOEXEC, 10),
                          ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10)};
    const int wanted[3] = {ring::kRingFd, ring::kLogFd, ring::kSocketFd};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    bool ok = given[0] >= 0 && given[1] >= 0 && given[2] >= 0;
    for (int i = 0; ok && i < 3; ++i) {
        ok = posix_spawn_file_actions_adddup2(&actions, given[i], wanted[i]) == 0;
    }
    // Nothing of the host's but the three: not its terminal, not its
    // sockets.
    ok = ok && posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_addclosefrom_np(&actions, ring::kSocketFd + 1) == 0;
    // A session of its own: a Ctrl-C meant for the host does not reach it.
    sigset_t none;
    sigemptyset(&none);
    ok = ok && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
         posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK) == 0;
    char* const arguments[] = {const_cast<char*>(kKeeperName), nullptr};
    char* const environment[] = {nullptr};
    pid_t keeper = -1;
    ok = ok &&
         posix_spawn(&keeper, path.c_str(), &actions, &attributes, arguments, environment) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (const int fd : given) {
        if (fd >= 0) ::close(fd);
    }
    ::close(ends[1]);

    // The keeper says it holds the ring; one that does not in time is let go.
    char ready = 0;
    pollfd line{ends[0], POLLIN, 0};
    ok = ok && ::poll(&line, 1, kKeeperReadyMs) == 1 && ::read(ends[0], &ready, 1) == 1 &&
         ready == 'R';
    if (!ok) {
        ::close(ends[0]);
        if (keeper > 0) {
            ::kill(keeper, SIGKILL);
            ::waitpid(keeper, nullptr, 0);
        }
        return false;
    }
    socket_ = ends[0];
    keeper_ = keeper;
    return true;
}

void LogFile::Ring::WakeKeeper() {
    if (header_->sleeping.load(std::memory_order_seq_cst) != 0 &&
        header_->sleeping.exchange(0, std::memory_order_seq_cst) != 0) {
        const char wake = 'W';
        ::send(socket_, &wake, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
}

bool LogFile::Ring::KeeperGone() const {
    // The keeper sends nothing after its first byte: anything to read is
    // the end.
    pollfd line{socket_, POLLIN, 0};
    return ::poll(&line, 1, 0) != 0;
}

template <typename Done>
bool LogFile::Ring::WaitFor(Done done) {
    while (!done()) {
        if (KeeperGone()) return done();
        WakeKeeper();
        std::this_thread::sleep_for(kWaitStep);
    }
    return true;
}

std::size_t LogFile::Ring::Put(const char* bytes, std::size_t size) {
    std::size_t put = 0;
    while (put < size) {
        const std::uint64_t piece = std::min<std::uint64_t>(size - put, ring::kCapacity);
        auto room = [&] {
            return ring::kCapacity - (head_ - header_->tail.load(std::memory_order_acquire)) >=
                   piece;
        };
        if (!WaitFor(room)) return put;
        const std::uint64_t at = head_ & (ring::kCapacity - 1);
        const std::uint64_t first = std::min(piece, ring::kCapacity - at);
        std::memcpy(text_ + at, bytes + put, static_cast<std::size_t>(first));
        std::memcpy(text_, bytes + put + first, static_cast<std::size_t>(piece - first));
        head_ += piece;
        // Stored after the text: the keeper, and a keeper left alone by a
        // crash, takes exactly what is here.
        header_->head.store(head_, std::memory_order_seq_cst);
        WakeKeeper();
        put += static_cast<std::size_t>(piece);
    }
    return put;
}

void LogFile::Ring::Drain() {
    const std::uint64_t head = header_->head.load(std::memory_order_seq_cst);
    WaitFor([&] { return header_->tail.load(std::memory_order_acquire) - head < (1ULL << 63); });
}

void LogFile::Ring::DrainAllWriting(const struct stat& status) {
    const std::lock_guard<std::mutex> lock(ringsMutex);
    for (Ring* open : OpenRings()) {
        if (!open->Inherited() && open->device_ == status.st_dev && open->inode_ == status.st_ino) {
            open->Drain();
        }
    }
}

std::unique_ptr<LogFile> LogFile::Open(const wchar_t* name, bool append, bool writeThrough) {
    if (name == nullptr || *name == L'\0') {
        errno = EINVAL;
        return nullptr;
    }
    // Close on exec: a program the host starts does not inherit the log.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC);
    const std::string path = WideToUtf8(name);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    std::uint64_t length = 0;
    if (append && S_ISREG(status.st_mode)) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        length = size;
        // Zeros a crash left beyond the text go before anything is added.
        // Only a file that ends in zeros is cut, so another writer's lines
        // are never lost; a file we may not read is left as it is.
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader >= 0) {
            const std::uint64_t text = TextLength(reader, size);
            ::close(reader);
            if (text < size && ::ftruncate(fd, static_cast<off_t>(text)) == 0) length = text;
        }
    }
    std::unique_ptr<LogFile> file(new LogFile(fd, length));
    if (!writeThrough && S_ISREG(status.st_mode)) file->ring_ = Ring::Start(fd);
    return file;
}

LogFile::LogFile(int fd, std::uint64_t length) : fd_(fd), length_(length) {}

LogFile::~LogFile() {
    Close();
}

bool LogFile::Write(const char* bytes, std::size_t size) {
    if (fd_ < 0) return false;
    if (ring_ == nullptr || ring_->Inherited()) {
        return WriteThrough(bytes, size);
    }
    const std::size_t put = ring_->Put(bytes, size);
    length_ += put;
    if (put == size) return true;
    // The keeper died: what the ring holds goes to the file first, the rest
    // is written through from now on.
    delete ring_;
    ring_ = nullptr;
    return WriteThrough(bytes + put, size - put);
}

bool LogFile::Kept() const {
    return ring_ != nullptr && !ring_->Inherited();
}

bool LogFile::WriteThrough(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        length_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

void LogFile::Close() {
    if (fd_ < 0) return;
    // In the child of a fork the ring is the parent's: it is left
    // to it.
    if (ring_ != nullptr && !ring_->Inherited()) delete ring_;
    ring_ = nullptr;
    ::close(fd_);
    fd_ = -1;
}

std::string ReadLogText(const wchar_t* name) {
    std::string text;
    if (name == nullptr) return text;
    const int fd = ::open(WideToUtf8(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    // Every line this process has written to the file is read back.
    struct stat status {};
    if (::fstat(fd, &status) == 0) LogFile::Ring::DrainAllWriting(status);
    char block[64 * 1024];
    for (ssize_t n = 0; (n = ::read(fd, block, sizeof block)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t end = text.find_last_not_of('\0');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace platform
