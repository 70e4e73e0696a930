// CompensateFromCMM of the EPT method per point, as the arm reader calls it
// (in place), for each error model, with the debug log closed and open.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "bench/volcomp/correction_loop.h"
#include "kovra/host/host.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/ept/ept_volcomp.h"
#include "tests/support/temp_folder.h"
#include "tests/volcomp/comp_map_files.h"

namespace {

namespace fs = std::filesystem;

// A table file for the model: 251 points from -2500 mm in 20 mm steps (51
// points from -500 mm for the old layout), every entry non-zero, so every
// axis is interpolated. arm 0 writes the old layout with ARM number 1 and
// layout code 2.
void WriteCompens(const fs::path& path, int arm) {
    const bool old = arm == 0;
    const int points = old ? 51 : 251;
    std::vector<double> values;
    for (int a = 0; a < 3; ++a) {
        // The old Z table runs downward from its start near the top (a start
        // equal to the limit's stored value would be refused).
        const double start = old ? (a == 2 ? 480.0 : -500.0) : -2500.0;
        const double negativeLimit = old ? 500.0 : 2500.0;
        const double parameter = a == 0 ? (old ? 1.0 : arm) : (a == 1 && old ? 2.0 : 1e-7);
        values.insert(values.end(), {0.0, 1e-7, 2e-7, parameter, negativeLimit, start, 3.0, 20.0});
        for (int c = 0; c < 6; ++c) {
            for (int i = 0; i < points; ++i)
                values.push_back((c < 3 ? 0.002 : 2.0) * std::sin(0.05 * i + a + c));
        }
    }
    compmap_test::WriteBinary(path, values);
}

void WriteSync(const fs::path& path) {
    std::vector<double> values(1506, 0.0);
    for (int i = 0; i < 251; ++i) values[static_cast<std::size_t>(i)] = 0.001 * std::cos(0.1 * i);
    values.push_back(1500.0);  // SyncS2X
    values.push_back(700.0);   // SyncX2C
    compmap_test::WriteBinary(path, values);
}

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
    WriteCompens(folder.Path() / "compens.dat", arm);
    WriteSync(folder.Path() / "SyncValue.dat");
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
