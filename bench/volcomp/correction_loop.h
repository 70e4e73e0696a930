#pragma once
// The measured loop of the compensation benchmarks: CompensateFromCMM in
// place, as the arm reader calls it, on points along a line through the
// tables, with the debug log closed or open; and the load that comes before
// it.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "kovra/host/host.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/volcomp.h"

namespace volcomp_bench {

// x runs from -halfSpan to halfSpan (millimetres) in steps that never repeat
// a table position exactly; y and z follow it along a skew line. The log, if
// open, is the file bench.txt in logFolder.
inline void CorrectAlongLine(benchmark::State& state, Volcomp& method,
                             const std::filesystem::path& logFolder, bool logOpen,
                             double halfSpan) {
    if (logOpen) {
        const std::wstring logName = (logFolder / "bench.txt").wstring();
        debug.OpenLogFile(logName.c_str(), nullptr, nullptr);
    }
    const CPoint3 probe(0.0, 0.0, 150.0);
    double x = -halfSpan;
    for (auto _ : state) {
        CPoint3 point(x, 0.37 * x, -0.61 * x);
        method.CompensateFromCMM(probe, &point, &point);
        benchmark::DoNotOptimize(point.x);
        x = x > halfSpan ? -halfSpan : x + 0.713;
    }
    state.SetItemsProcessed(state.iterations());
    if (logOpen) debug.CloseLogFile();
}

// Loads fileName into method (its parameters already set), then runs
// CorrectAlongLine; a method that is not valid afterwards skips the
// benchmark with notLoaded.
inline void LoadThenCorrectAlongLine(benchmark::State& state, Volcomp& method,
                                     const std::wstring& fileName, const char* notLoaded,
                                     const std::filesystem::path& logFolder, bool logOpen,
                                     double halfSpan) {
    method.LoadCompensation(fileName.c_str(), 0);
    if (method.IsValid() == 0) {
        state.SkipWithError(notLoaded);
        return;
    }
    CorrectAlongLine(state, method, logFolder, logOpen, halfSpan);
}

}  // namespace volcomp_bench
