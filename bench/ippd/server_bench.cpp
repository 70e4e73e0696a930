// kovra-ippd over loopback: non-waiting transactions (GetProp) per second,
// one at a time as a client sends them, and the latency from a press of the
// capture button to the E0000 line of the hit (p50, p99), which the
// driver's 200 ms timer bounds.
//
// The server runs in this process on the main thread's event loop, as the
// host program runs; the benchmarks run on a thread of their own.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QTcpSocket>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ippd/server_in_process.h"
#include "outside/cms/cms_control.h"
#include "outside/ippd/program.h"
#include "platform/module.h"

namespace {

constexpr int kWaitMs = 10000;
quint16 port = 0;

class Client {
public:
    bool Connect() {
        socket_.connectToHost("127.0.0.1", port);
        if (!socket_.waitForConnected(kWaitMs)) return false;
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }
    void Send(const std::string& line) {
        const std::string bytes = line + "\r\n";
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        socket_.flush();
    }
    // Reads lines until one equals want; false on timeout.
    bool Until(const std::string& want) {
        for (;;) {
            while (socket_.canReadLine()) {
                const QByteArray line = socket_.readLine();
                if (line.size() == static_cast<qsizetype>(want.size()) + 2 &&
                    line.startsWith(QByteArray::fromStdString(want))) {
                    return true;
                }
            }
            if (!socket_.waitForReadyRead(kWaitMs)) return false;
        }
    }
    bool Transact(const std::string& line) {
        Send(line);
        return Until(line.substr(0, 5) + " %");
    }

private:
    QTcpSocket socket_;
};

void BM_GetPropTransaction(benchmark::State& state) {
    Client client;
    if (!client.Connect() || !client.Transact("00001 StartSession()")) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        if (!client.Transact("00002 GetProp(Tool.PtMeasPar.Approach())")) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    client.Transact("00003 EndSession()");
}
BENCHMARK(BM_GetPropTransaction)->UseRealTime();

void BM_CaptureToEventLatency(benchmark::State& state) {
    Client client;
    if (!client.Connect() || !client.Transact("00001 StartSession()") ||
        !client.Transact("00002 EnableUser()")) {
        state.SkipWithError("no server");
        return;
    }
    std::vector<double> latencies;
    double x = 0.0;
    // An operator presses at any moment of the driver's tick: a press right
    // after the previous event would always wait a whole tick.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phaseMs(0, 199);
    for (auto _ : state) {
        x += 1.0;
        std::this_thread::sleep_for(std::chrono::milliseconds(phaseMs(random)));
        const double six[6] = {x, 0.0, 0.0, x, 0.0, -1.0};
        const auto pressed = std::chrono::steady_clock::now();
        cms_push_sample(3, six, nullptr, 0);
        if (!client.Until("E0000 # PtMeas(X(" + std::to_string(static_cast<int>(x)) +
                          ".00000), Y(0.00000), Z(0.00000))")) {
            state.SkipWithError("no event");
            break;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - pressed;
        latencies.push_back(took.count());
        state.SetIterationTime(took.count());
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        auto at = [&](double q) {
            return latencies[std::min(latencies.size() - 1,
                                      static_cast<std::size_t>(q * latencies.size()))] *
                   1000.0;
        };
        state.counters["p50_ms"] = at(0.50);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = latencies.back() * 1000.0;
    }
    client.Transact("00003 EndSession()");
}
// Each press waits for the driver's next tick: a fixed count keeps the run short.
BENCHMARK(BM_CaptureToEventLatency)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int status = ippd_bench::ServeWhile("ippd_server_bench", {}, [](quint16 listening) {
        port = listening;
        benchmark::RunSpecifiedBenchmarks();
    });
    benchmark::Shutdown();
    return status;
}
