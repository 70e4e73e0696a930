// CompensateFromCMM per point of the two ORV methods, as the arm reader calls
// it (in place), with the debug log closed and open: method 11 over a
// three-record file, method 12 through the newer external library.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/volcomp/correction_loop.h"
#include "kovra/host/host.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/orv/new_orv_volcomp.h"
#include "kovra/volcomp/orv/orv_standard_volcomp.h"
#include "tests/volcomp/orv_files.h"

namespace {

// Every axis sampled over -600 to 600 mm with non-zero values in every
// column, so each reading interpolates three records.
void WriteOrvFile(const std::filesystem::path& path) {
    std::vector<orv_test::Record> records(3);
    for (int k = 0; k < 3; ++k) {
        records[k].Start(-600.0).Step(24.0).Top(590.0).Square(1.0 + k);
        for (int j = 0; j < kOrvColumns; ++j) {
            for (int i = 0; i < kOrvSamples; ++i)
                records[k].samples[j][i] = std::sin(0.1 * i + j + k);
        }
    }
    orv_test::WriteFile(path, records);
}

void WriteLibraryFile(const std::filesystem::path& path) {
    std::ofstream(path) << "WCOMPENS32 1\nARM 1\nOFFSET 0.004 -0.002 0.001\nSCALE 12 -6.5 3\n"
                           "SQUARE 8 -4 2.5\nTILT 5 -3 1\n";
}

void Run(benchmark::State& state, std::unique_ptr<Volcomp> method,
         void (*write)(const std::filesystem::path&), bool logOpen) {
    orv_test::TempFolder folder;
    const std::filesystem::path data = folder.File("data.dat");
    write(data);
    method->SetParameters(nullptr, nullptr, 0, 0, 0, 1, CPoint3(0.5, -0.25, 0.125));
    volcomp_bench::LoadThenCorrectAlongLine(
        state, *method, data.wstring(),
        "the method did not load (method 12 needs libwcompens32_2.so built)", folder.Path(),
        logOpen, 550.0);
}

void BM_OrvStandardCompensateFromCmmLogClosed(benchmark::State& state) {
    Run(state, std::make_unique<OrvStandardVolcomp>(), WriteOrvFile, false);
}
void BM_OrvStandardCompensateFromCmmLogOpen(benchmark::State& state) {
    Run(state, std::make_unique<OrvStandardVolcomp>(), WriteOrvFile, true);
}
void BM_NewOrvCompensateFromCmmLogClosed(benchmark::State& state) {
    Run(state, std::make_unique<NewOrvVolcomp>(), WriteLibraryFile, false);
}
void BM_NewOrvCompensateFromCmmLogOpen(benchmark::State& state) {
    Run(state, std::make_unique<NewOrvVolcomp>(), WriteLibraryFile, true);
}

BENCHMARK(BM_OrvStandardCompensateFromCmmLogClosed);
BENCHMARK(BM_OrvStandardCompensateFromCmmLogOpen);
BENCHMARK(BM_NewOrvCompensateFromCmmLogClosed);
BENCHMARK(BM_NewOrvCompensateFromCmmLogOpen);

}  // namespace

BENCHMARK_MAIN();
