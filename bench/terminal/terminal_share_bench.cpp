// The terminal window's share of the user-interface thread while the arm
// reader logs a replay at the arm's own pace: the reader thread's loop on
// the virtual arm replaying examples/sessions/sphere_hits.session (a sample
// every 10 ms, two log lines each), the debug log open and the terminal
// window shown. The share is the user-interface thread's CPU time over the
// wall time of a round; the rounds' median is printed against the goal.

#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ratio_bench.h"
#include "kovra/driver/driver_state.h"
#include "kovra/driver/reader.h"
#include "kovra/host/cms.h"
#include "kovra/host/host.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/volcomp.h"
#include "outside/cms/cms_control.h"
#include "outside/qmxhost/host_control.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr double kGoalPercent = 5.0;

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// One round: the reader runs for `seconds` while this thread runs the
// event loop; answers this thread's busy share in percent, and the samples
// the reader logged meanwhile.
double UiShare(double seconds, int& samples) {
    ArmOpen(nullptr);
    ReaderControl control;
    const int before = cms_read_calls();
    std::thread reader([&control] { ReaderThreadProc(&control); });
    const double busyBefore = ThreadSeconds();
    const auto start = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
    const double busy = ThreadSeconds() - busyBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    control.run.Store(0);
    reader.join();
    samples = cms_read_calls() - before;
    return 100.0 * busy / wall;
}

}  // namespace

int main(int argc, char** argv) {
    ratio_bench::Options options = ratio_bench::ParseOptions(
        argc, argv,
        "The user-interface thread's busy share while the terminal window shows the arm\n"
        "reader's log of a session replayed at the arm's pace (seconds default to 3).");
    if (options.seconds == ratio_bench::Options{}.seconds) options.seconds = 3.0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const kovra_test::TempFolder folder("terminal-share-bench");
    // The window stores its placement and font: out of the user's store.
    ::setenv("KOVRA_REGISTRY_USER", folder.File("user.ini").c_str(), 1);
    ::setenv("KOVRA_REGISTRY_MACHINE", folder.File("machine.ini").c_str(), 1);
    QApplication app(argc, argv);

    qmxhost::CreateHost();
    driver_machine = qmxhost::HostMachine();
    cms_set_session(KOVRA_BENCH_SESSION, 1.0, 1);
    Volcomp* identity = InitializeVolcomp(0, driver_machine, qmxhost::HostPartProgram(), 0, 0, 0, 1,
                                          CPoint3(), L"", 0);
    lifecycle_state.active_volcomp.Store(identity);
    const fs::path log = folder.File("debug.txt");
    debug.OpenLogFile(log.wstring().c_str(), nullptr, nullptr);
    debug.ShowTerminal(L"Terminal Window", FALSE, nullptr, 0);

    std::vector<double> shares;
    int samples = 0;
    for (int round = 0; round < options.rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, options.rounds);
        shares.push_back(UiShare(options.seconds, samples));
    }
    const double share = ratio_bench::Median(shares);
    std::printf("%-52s %7.0f\n", "samples logged in the last round", static_cast<double>(samples));
    std::printf("%-52s %6.2f %%  goal <= %.0f %%  %s\n", "user-interface thread busy (median)",
                share, kGoalPercent, share <= kGoalPercent ? "met" : "NOT met");

    debug.HideTerminal();
    debug.CloseLogFile();
    lifecycle_state.active_volcomp.Store(nullptr);
    CloseVolcomp(identity);
    qmxhost::DestroyHost();
    return 0;
}
