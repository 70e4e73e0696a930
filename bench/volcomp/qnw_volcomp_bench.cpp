// CompensateFromCMM of the QNW method per point, as the arm reader calls it
// (in place), with the debug log closed and open.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/volcomp/correction_loop.h"
#include "kovra/host/host.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/qnw/qnw_volcomp.h"

namespace {

// A model type 3 map with the extended header: every table is looked up.
void WriteMap(const std::filesystem::path& path) {
    std::vector<double> values = {135.0, 50.0, 0.0, -600.0, -600.0, -600.0, 0.0, 25.0,
                                  25.0,  25.0, 1.0, 1.0,    0.0,    0.0,    0.0};
    for (int t = 0; t < 23 + 6; ++t) {
        for (int i = 0; i < 50; ++i) values.push_back(1e-6 * std::sin(0.1 * i + t));
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (double value : values) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        char bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
        file.write(bytes, sizeof bytes);
    }
}

class Folder {
public:
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kovra-qnw-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

void Run(benchmark::State& state, bool logOpen) {
    Folder folder;
    WriteMap(folder.path / "comp.dat");
    QnwVolcomp method;
    method.SetParameters(nullptr, nullptr, 0, 0, 0, 0, CPoint3());
    const std::wstring mapName = (folder.path / "comp.dat").wstring();
    if (method.LoadCompensation(mapName.c_str(), 0) != 1) {
        state.SkipWithError("the map did not load");
        return;
    }
    volcomp_bench::CorrectAlongLine(state, method, folder.path, logOpen, 550.0);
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
