// Lines per second into the terminal window (AddText with the window shown)
// beside a QPlainTextEdit that keeps the same number of lines, on the same
// lines. Both windows get their events (painting) every 100 lines.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kovra/terminal/terminal.h"
#include "platform/format.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 1000;       // history limit of both windows
constexpr int kEventsEvery = 100;  // lines between two event-loop passes

std::vector<std::wstring> MakeLines() {
    std::vector<std::wstring> lines;
    for (int i = 0; i < 4096; ++i) {
        lines.push_back(FormatWideString(L"reading %d x=%lf y=%lf z=%lf\n", i, 100.0 + i * 0.25,
                                         -20.5 + i * 0.125, 3.0 + i));
    }
    return lines;
}

const std::vector<std::wstring>& Lines() {
    static const std::vector<std::wstring> lines = MakeLines();
    return lines;
}

void BM_TerminalAddText(benchmark::State& state) {
    static CTerminal* terminal = [] {
        auto* t = new CTerminal();
        t->maxLines = kLines;
        t->ShowTerminal(L"Terminal Window", FALSE, nullptr, 0);
        return t;
    }();
    const auto& lines = Lines();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::wstring& line = lines[i++ % lines.size()];
        benchmark::DoNotOptimize(terminal->AddText(line.c_str(), static_cast<int>(line.size())));
        if (i % kEventsEvery == 0) QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerminalAddText);

void BM_PlainTextEditAppend(benchmark::State& state) {
    static QPlainTextEdit* edit = [] {
        auto* e = new QPlainTextEdit();
        e->setReadOnly(true);
        e->setMaximumBlockCount(kLines);
        e->resize(640, 400);
        e->show();
        return e;
    }();
    std::vector<QString> lines;
    for (const std::wstring& line : Lines()) {
        lines.push_back(QString::fromStdWString(line.substr(0, line.size() - 1)));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        edit->appendPlainText(lines[i++ % lines.size()]);
        if (i % kEventsEvery == 0) QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainTextEditAppend);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window stores its placement: keep it out of the user's store.
    const fs::path folder =
        fs::temp_directory_path() / ("kovra_terminal_window_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("KOVRA_REGISTRY_USER", (folder / "user.ini").c_str(), 1);
    ::setenv("KOVRA_REGISTRY_MACHINE", (folder / "machine.ini").c_str(), 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
