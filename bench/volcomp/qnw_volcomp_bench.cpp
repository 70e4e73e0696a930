// CompensateFromCMM of the QNW method per point, as the arm reader calls it
// (in place), with the debug log closed and open.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "bench/volcomp/correction_loop.h"
#include "kovra/host/host.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/qnw/qnw_volcomp.h"
#include "tests/support/temp_folder.h"
#include "tests/volcomp/comp_map_files.h"

namespace {

// A model type 3 map with the extended header: every table is looked up.
void WriteMap(const std::filesystem::path& path) {
    std::vector<double> values = {135.0, 50.0, 0.0, -600.0, -600.0, -600.0, 0.0, 25.0,
                                  25.0,  25.0, 1.0, 1.0,    0.0,    0.0,    0.0};
    for (int t = 0; t < 23 + 6; ++t) {
        for (int i = 0; i < 50; ++i) values.push_back(1e-6 * std::sin(0.1 * i + t));
    }
    compmap_test::WriteBinary(path, values);
}

void Run(benchmark::State& state, bool logOpen) {
    const kovra_test::TempFolder folder("qnw-bench");
    WriteMap(folder.File("comp.dat"));
    QnwVolcomp method;
    method.SetParameters(nullptr, nullptr, 0, 0, 0, 0, CPoint3());
    volcomp_bench::LoadThenCorrectAlongLine(state, method, folder.File("comp.dat").wstring(),
                                            "the map did not load", folder.Path(), logOpen, 550.0);
}

void BM_QnwCompensateFromCmmLogClosed(benchmark::State& state) {
    Run(state, false);
}
void BM_QnwCompensateFromCmmLogOpen(benchmark::State& state) {
    Run(state, true);
}

BENCHMARK(BM_QnwCompensateFromCmmLogClosed);
BENCHMARK(BM_QnwCompensateFromCmmLogOpen);

}  // namespace

BENCHMARK_MAIN();
