// SIGINT and SIGTERM through a self-pipe.

#include "outside/qmxhost/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace qmxhost {
namespace {

// The pipe's write end for the handler; -1 while no instance exists.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    const int saved = errno;
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a stop request: losing this one is fine.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

constexpr int kSignals[] = {SIGINT, SIGTERM};

}  // namespace

struct StopSignals::Saved {
    struct sigaction previous[std::size(kSignals)] = {};
};

StopSignals::StopSignals(std::function<void(int)> onStop)
    : onStop_(std::move(onStop)), saved_(std::make_unique<Saved>()) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readEnd_ = ends[0];
    writeEnd.store(ends[1], std::memory_order_relaxed);
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });

    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on (the driver and the arm library need
    // not expect EINTR); the handler is taken off after its first run.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &action, &saved_->previous[i]);
    }
}

StopSignals::~StopSignals() {
    if (readEnd_ < 0) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &saved_->previous[i], nullptr);
    }
    const int fd = writeEnd.exchange(-1, std::memory_order_relaxed);
    notifier_.reset();
    ::close(fd);
    ::close(readEnd_);
}

void StopSignals::Drain() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t got = ::read(readEnd_, bytes, sizeof bytes);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (requested_ == 0) requested_ = bytes[i];
            if (onStop_) onStop_(bytes[i]);
        }
    }
}

}  // namespace qmxhost
