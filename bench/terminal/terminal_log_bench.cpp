// Log lines per second through CTerminal::Printf, from one thread and from
// eight, beside a plain fprintf of the same lines.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kovra/terminal/terminal.h"

namespace {

namespace fs = std::filesystem;

// The log files of a run, removed when the program ends.
struct BenchFolder {
    BenchFolder()
        : path(fs::temp_directory_path() / ("kovra_terminal_bench_" + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};
BenchFolder folder;

// One terminal with an open log shared by every thread, as the host's
// `debug` is. Opened once: each open pauses 400 ms by design.
CTerminal& SharedTerminal() {
    static CTerminal* terminal = [] {
        auto* t = new CTerminal();
        t->OpenLogFile((folder.path / "printf.txt").wstring().c_str(), nullptr, nullptr);
        return t;
    }();
    return *terminal;
}

void BM_TerminalPrintf(benchmark::State& state) {
    CTerminal& terminal = SharedTerminal();
    int line = 0;
    for (auto _ : state) {
        terminal.Printf(L"probe%d Renishaw=%d Length=%lf Radius=%lf\n", line++ % 5, 1, 123.456789,
                        2.5);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerminalPrintf)->Threads(1)->Threads(8)->UseRealTime();

std::FILE* sharedFile = nullptr;

void BM_PlainFprintf(benchmark::State& state) {
    if (state.thread_index() == 0) {
        sharedFile = std::fopen((folder.path / "fprintf.txt").c_str(), "w");
    }
    int line = 0;
    for (auto _ : state) {
        std::fprintf(sharedFile, "probe%d Renishaw=%d Length=%lf Radius=%lf\r\n", line++ % 5, 1,
                     123.456789, 2.5);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        std::fclose(sharedFile);
        sharedFile = nullptr;
    }
}
BENCHMARK(BM_PlainFprintf)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
