// CompensateFromCMM of the EPT method per point, as the arm reader calls it
// (in place), for each error model, with the debug log closed and open.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/volcomp/correction_loop.h"
#include "bench/volcomp/ept_tables.h"
#include "kovra/host/host.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/ept/ept_volcomp.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own as the current folder: SyncValue.dat is read from
// there.
class CurrentFolder {
public:
    CurrentFolder() : previous_(fs::current_path()) { fs::current_path(folder_.Path()); }
    ~CurrentFolder() { fs::current_path(previous_); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

    const fs::path& Path() const { return folder_.Path(); }

private:
    kovra_test::TempFolder folder_{"ept-bench"};
    fs::path previous_;
};

void Run(benchmark::State& state, bool logOpen) {
    const int arm = static_cast<int>(state.range(0));
    const CurrentFolder folder;
    ept_bench::WriteCompens(folder.Path() / "compens.dat", arm);
    ept_bench::WriteSync(folder.Path() / "SyncValue.dat");
    EptVolcomp method;
    method.SetParameters(nullptr, nullptr, 0, 0, 0, 0, CPoint3(1.0, 2.0, 3.0));
    volcomp_bench::LoadThenCorrectAlongLine(
        state, method, L"compens.dat", "compens.dat did not load", folder.Path(), logOpen, 400.0);
}

void BM_EptCompensateFromCmmLogClosed(benchmark::State& state) {
    Run(state, false);
}
void BM_EptCompensateFromCmmLogOpen(benchmark::State& state) {
    Run(state, true);
}

// Argument: the ARM number of a 251-point file, or 0 for the 51-point model.
BENCHMARK(BM_EptCompensateFromCmmLogClosed)->ArgName("arm")->DenseRange(0, 4);
BENCHMARK(BM_EptCompensateFromCmmLogOpen)->ArgName("arm")->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
