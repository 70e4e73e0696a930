// Protocol lines read per second on one core: framing, tag and grammar to
// the syntax tree, as the server reads a client's stream.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "outside/ippd/framer.h"
#include "outside/ippd/syntax.h"

namespace {

// Lines of a typical part program, from the shortest to nested arguments.
const std::vector<std::string> kLines = {
    "00001 StartSession()",
    "00002 GetProp(Tool.PtMeasPar.Approach(), Tool.PtMeasPar.Search(), Tool.Name())",
    "00003 OnPtMeasReport(X(), Y(), Z(), IJK(), ER())",
    "E0004 OnMoveReportE(Time(0.5), Dis(1), X(), Y(), Z())",
    "00005 PtMeas(X(150.01022), Y(39.99310), Z(3.00200), IJK(0.00000, 0.00000, 1.00000))",
    "00006 GoTo(X(150), Y(40), Z(50))",
    "00007 Get(X(), Y(), Z())",
    "00008 SetCsyTransformation(PartCsy, 10.5, -20.25, 30, 45, 90.5, -12.75E0)",
};

void BM_ParseLine(benchmark::State& state) {
    ippd::ParsedLine parsed;
    ippd::FramedLine line;
    std::size_t i = 0;
    for (auto _ : state) {
        line.text = kLines[i];
        ippd::ParseLine(line, parsed);
        benchmark::DoNotOptimize(parsed.nodes.data());
        if (++i == kLines.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseLine);

void BM_FrameAndParseStream(benchmark::State& state) {
    std::string stream;
    for (int n = 0; n < 1000; ++n) {
        for (const std::string& l : kLines) stream += l + "\r\n";
    }
    const auto linesPerStream = static_cast<std::int64_t>(1000 * kLines.size());
    ippd::LineFramer framer;
    ippd::ParsedLine parsed;
    // TCP hands the reader segments of a few kilobytes.
    const std::size_t segment = 4096;
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += segment) {
            framer.Feed(std::string_view(stream).substr(at, segment),
                        [&](const ippd::FramedLine& l) { ippd::ParseLine(l, parsed); });
        }
        benchmark::DoNotOptimize(parsed.nodes.data());
    }
    state.SetItemsProcessed(state.iterations() * linesPerStream);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_FrameAndParseStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
