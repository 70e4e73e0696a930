// What the operator's window costs the user-interface thread, as a share of
// one core (counter ui_core_percent: that thread's CPU time over the wall
// time), on Qt's offscreen platform:
//
// - BM_ReadoutFlood/R: another thread hands the host R readouts a second
//   (update_readouts, as if the driver reported every sample the arm reads)
//   for one second; the window refreshes from them as it does from the
//   driver's timer. R spans a real arm's sample rates and beyond.
// - BM_ReaderFlatOut: the driver runs with the virtual arm replaying the
//   example session as fast as it answers (counter arm_samples_per_s), and
//   the window shows what the driver's timer hands the host.

#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "outside/cms/cms_control.h"
#include "outside/qmxhost/operator_window.h"
#include "support/driver_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs this thread's event loop until done() holds, looking every few ms.
void RunEventLoopUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    check.start(5);
    loop.exec();
}

struct Session {
    kovra_test::DriverHarness harness{[] {
        kovra_test::HarnessOptions options;
        options.widgets = true;
        return options;
    }()};
    std::unique_ptr<qmxhost::OperatorWindow> window;

    bool Start() {
        if (!harness.Start()) return false;
        const QString preferences =
            QString::fromStdString((harness.Root() / "qmxhost.ini").string());
        window = std::make_unique<qmxhost::OperatorWindow>(harness.Library(),
                                                           qmxhost::HostPreferences(), preferences);
        window->show();
        return true;
    }
    ~Session() {
        window.reset();
        harness.Stop();
    }
};

void BM_ReadoutFlood(benchmark::State& state) {
    Session session;
    if (!session.Start()) {
        state.SkipWithError("the host could not be set up");
        return;
    }
    const auto rate = static_cast<int>(state.range(0));
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        const double cpuBefore = ThreadCpuSeconds();
        const auto start = Clock::now();
        std::thread feeder([&] {
            CMachineInterface* machine = qmxhost::HostMachine();
            for (int i = 0; i < rate; ++i) {
                // Paced like an arm: sample i is due at i / rate seconds.
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds(static_cast<long long>(i) * 1000000 / rate));
                CPoint3 point(100.0 + i * 0.001, 50.0, -200.0 + i * 0.0005);
                update_readouts(point, machine, 0.0, nullptr, 1);
            }
            done = true;
        });
        RunEventLoopUntil([&] { return done.load(); });
        feeder.join();
        session.window->ProcessJournal();
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += ThreadCpuSeconds() - cpuBefore;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        qmxhost::ClearHostJournal();
    }
    state.counters["ui_core_percent"] = 100.0 * cpu / wall;
    state.counters["readouts_per_s"] = rate;
}
BENCHMARK(BM_ReadoutFlood)
    ->Arg(5)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ReaderFlatOut(benchmark::State& state) {
    Session session;
    if (!session.Start()) {
        state.SkipWithError("the host could not be set up");
        return;
    }
    cms_set_session(KOVRA_EXAMPLE_SESSION, 0.0, 1);
    session.window->StartDriver();
    constexpr auto kRun = std::chrono::seconds(2);
    double cpu = 0.0;
    double wall = 0.0;
    int samples = 0;
    for (auto _ : state) {
        const int readsBefore = cms_read_calls();
        const double cpuBefore = ThreadCpuSeconds();
        const auto start = Clock::now();
        RunEventLoopUntil([&] { return Clock::now() - start >= kRun; });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu += ThreadCpuSeconds() - cpuBefore;
        wall += seconds;
        samples += cms_read_calls() - readsBefore;
        state.SetIterationTime(seconds);
    }
    session.harness.CloseDriver();
    state.counters["ui_core_percent"] = 100.0 * cpu / wall;
    state.counters["arm_samples_per_s"] = samples / wall;
    state.counters["readouts_shown"] = static_cast<double>(session.window->Model().ReadoutCount());
}
BENCHMARK(BM_ReaderFlatOut)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The harness of each benchmark finds this application object.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
