#pragma once
// SIGINT and SIGTERM as a request to stop, delivered on the Qt thread.
//
// The program (never a library) installs the handlers: each signal writes
// its number into a pipe, and a socket notifier on the pipe's other end calls
// the program's handler from the event loop, where anything may be done. A
// handler runs once: a second signal of the same kind takes the default
// action, so that a program waiting for something (an operator's answer to a
// message box) still ends at once when asked again.
//
// One instance at a time; it restores the previous dispositions and closes
// the pipe when destroyed. Qt application thread only.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace qmxhost {

class StopSignals {
public:
    // onStop gets the signal's number, once for each signal delivered.
    explicit StopSignals(std::function<void(int signal)> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether a stop was asked for since construction.
    bool Requested() const { return requested_ != 0; }
    // The first signal delivered, or 0.
    int Signal() const { return requested_; }

private:
    void Drain();

    std::function<void(int)> onStop_;
    int readEnd_ = -1;
    int requested_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace qmxhost
