// The arm reader's pass against the bare ArmRead loop it is built around,
// through the virtual arm replaying a session as fast as it can: method 0
// with the debug log closed and open, and method 13 (EPT) with the log open.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "bench/support/ratio_bench.h"
#include "bench/volcomp/ept_tables.h"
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

double BareReads(double seconds) {
    ArmOpen(nullptr);
    const double rate =
        ratio_bench::ItemsPerSecond(1, seconds, [](int, const std::atomic<bool>& stop) {
            double six[6];
            double seven[7];
            std::uint64_t reads = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                ArmRead(six, seven);
                ++reads;
            }
            return reads;
        });
    ArmClose(nullptr);
    return rate;
}

// Log lines a sample of each method, from its last round with the log open:
// each line is one write(2), so the floor of that call bounds the rate.
std::map<const Volcomp*, double> linesPerSample;

double LinesIn(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return static_cast<double>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// One round of the reader thread's own loop, stopped by its run flag as
// driver_close stops it; the samples are the arm's reads meanwhile.
double ReaderPasses(double seconds, Volcomp* method, const fs::path* log) {
    if (log != nullptr) debug.OpenLogFile(log->wstring().c_str(), nullptr, nullptr);
    lifecycle_state.active_volcomp.Store(method);
    ArmOpen(nullptr);
    ReaderControl control;
    const int before = cms_read_calls();
    const double rate = ratio_bench::ItemsPerSecond(
        1, seconds,
        [&](int, const std::atomic<bool>&) {
            ReaderThreadProc(&control);
            return static_cast<std::uint64_t>(cms_read_calls() - before);
        },
        [&] { control.run.Store(0); });
    lifecycle_state.active_volcomp.Store(nullptr);
    if (log != nullptr) {
        debug.CloseLogFile();
        const int samples = cms_read_calls() - before;
        if (samples > 0) linesPerSample[method] = (LinesIn(*log) - 1) / samples;  // less the header
    }
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const ratio_bench::Options options = ratio_bench::ParseOptions(
        argc, argv,
        "The arm reader's pass (method 0 log closed, method 0 log open, method 13 log\n"
        "open) against the bare ArmRead loop, through the virtual arm at full speed.");
    const kovra_test::TempFolder folder("reader-bench");
    // Method 13 reads its tables from the current folder.
    fs::current_path(folder.Path());
    ept_bench::WriteCompens(folder.File("compens.dat"), 1);
    ept_bench::WriteSync(folder.File("SyncValue.dat"));
    const fs::path log = folder.File("reader.txt");

    qmxhost::CreateHost();
    driver_machine = qmxhost::HostMachine();
    cms_set_session(KOVRA_BENCH_SESSION, 0.0, 1);
    Volcomp* identity = InitializeVolcomp(0, driver_machine, qmxhost::HostPartProgram(), 0, 0, 0, 1,
                                          CPoint3(), L"", 0);
    Volcomp* ept = InitializeVolcomp(13, driver_machine, qmxhost::HostPartProgram(), 0, 0, 0, 1,
                                     CPoint3(1.0, 2.0, 3.0), L"", 0);
    if (identity == nullptr || ept == nullptr || ept->IsValid() == 0) {
        std::fprintf(stderr, "%s: the compensation methods could not be made\n", argv[0]);
        return 1;
    }

    const double s = options.seconds;
    const std::vector<ratio_bench::Case> cases = {
        {"bare ArmRead loop", "samples", [=] { return BareReads(s); }},
        {"reader pass, method 0, log closed", "samples",
         [=] { return ReaderPasses(s, identity, nullptr); }},
        {"reader pass, method 0, log open", "samples",
         [=, &log] { return ReaderPasses(s, identity, &log); }},
        {"reader pass, method 13, log open", "samples",
         [=, &log] { return ReaderPasses(s, ept, &log); }},
    };
    const std::vector<ratio_bench::Ratio> ratios = {
        {"bare loop / reader pass, method 0, log closed", 0, 1, 2.0, false},
    };
    ratio_bench::Run(cases, ratios, options);
    // Absolute goals of the issue for the passes with the log open.
    std::printf("(goals with the log open: method 0 >= 1000000, method 13 >= 300000 samples/s)\n");
    std::printf("log lines a sample: method 0 %.1f, method 13 %.1f (one write(2) each)\n",
                linesPerSample[identity], linesPerSample[ept]);

    CloseVolcomp(identity);
    CloseVolcomp(ept);
    fs::current_path(fs::temp_directory_path());
    qmxhost::DestroyHost();
    return 0;
}
