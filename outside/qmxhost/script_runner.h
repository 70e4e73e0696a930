#pragma once
// Carries out script commands: driver commands through the loaded driver's
// exports, host commands through host control, and prints every journal
// event as its line. Runs on the thread of the Qt application object.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "measure/results.h"
#include "outside/qmxhost/driver_library.h"
#include "outside/qmxhost/fit.h"
#include "outside/qmxhost/host_events.h"
#include "outside/qmxhost/script.h"

class QEventLoop;

namespace qmxhost {

class ScriptRunner {
public:
    // out: the journal's lines and the answers; err: the expect lines that
    // did not hold. scriptFolder: where relative file names of the script
    // are found.
    // It takes the host's events from a subscription of its own, so that no
    // event is lost to the bounded journal however long it runs: those
    // recorded before it was made come from the journal.
    ScriptRunner(DriverLibrary& driver, std::ostream& out, std::ostream& err,
                 std::filesystem::path scriptFolder);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    enum class Outcome { kContinue, kQuit, kFailed };
    // kFailed: the command could not be carried out (an unknown call-back,
    // a nominal feature that makes no sense, ...); Error() says why, with
    // the line number.
    Outcome Run(const ScriptCommand& command);

    // The features fitted so far, in the host's units, in the order fitted.
    const std::vector<measure::MeasuredFeature>& Features() const { return features_; }

    // Prints the journal events that have not been printed yet.
    void PrintNewEvents();
    // Runs the event loop for at least the given milliseconds on the steady
    // clock (never less: a script counts the events of that time), printing
    // as it goes. Interrupt() ends it early.
    void Wait(int milliseconds);

    // Told before each command runs (result empty) and after each driver
    // command has run, with what it returned (driver_initialize's result; 0 for the
    // exports that return nothing), so that a window can follow the script.
    // Empty: no one is told.
    using DriverCallObserver =
        std::function<void(const ScriptCommand& command, std::optional<int> result)>;
    void ObserveDriverCalls(DriverCallObserver observer) { observer_ = std::move(observer); }
    // Told after each fit command with its outcome, in the host's units of
    // the hits: one of the two is given, the other is null.
    using FitObserver = std::function<void(const SphereFit* sphere, const PlaneFit* plane)>;
    void ObserveFits(FitObserver observer) { fitObserver_ = std::move(observer); }
    // Told after each fit command with the feature it kept (any kind), in
    // the host's units, with the ball radius given (0 without).
    using FeatureObserver =
        std::function<void(const measure::MeasuredFeature& feature, double ballRadius)>;
    void ObserveFeatures(FeatureObserver observer) { featureObserver_ = std::move(observer); }
    // Ends the wait under way (called from the event loop it runs); the
    // caller decides whether the script goes on.
    void Interrupt();

    const std::string& Error() const { return error_; }
    // expect commands that did not hold.
    int FailedExpectations() const { return failedExpectations_; }

private:
    Outcome Fail(const ScriptCommand& command, const std::string& why);
    Outcome RunDriverCommand(const ScriptCommand& command, bool& handled, int& result);
    Outcome RunHostCommand(const ScriptCommand& command);
    Outcome Fit(const ScriptCommand& command);
    Outcome Expect(const ScriptCommand& command);
    Outcome Export(const ScriptCommand& command);
    void Listen(const HostEvent& event);  // any thread
    void PrintLine(const std::string& line);

    DriverLibrary& driver_;
    std::ostream& out_;
    std::ostream& err_;
    std::filesystem::path scriptFolder_;
    std::uint64_t printed_ = 0;  // last event sequence printed
    // What the subscription brought and was not taken yet: every event to
    // print, and the hits for the next fit.
    std::mutex mutex_;
    std::deque<HostEvent> unprinted_;
    std::vector<measure::Hit> unfitted_;
    std::uint64_t subscription_ = 0;
    std::vector<measure::MeasuredFeature> features_;
    std::array<int, measure::kKinds.size()> fitted_{};  // features of each kind so far
    std::string error_;
    int failedExpectations_ = 0;
    DriverCallObserver observer_;
    FitObserver fitObserver_;
    FeatureObserver featureObserver_;
    QEventLoop* waiting_ = nullptr;  // the loop of the wait under way
};

}  // namespace qmxhost
