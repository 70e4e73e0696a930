#pragma once
// Speed as ratios against anchors measured in the same program.
//
// Every case runs once per round and the rounds interleave the cases (each
// round starts one case later), so a neighbour's load on a shared machine
// falls on all of them alike; a case's rate is the median of its rounds.
// Worker threads are pinned to the CPUs the program may use, in order: run
// the program under taskset to choose them.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace ratio_bench {

struct Options {
    int rounds = 7;
    double seconds = 0.25;  // per case and round
    std::string only;       // run only the cases whose name holds this (profiling)
};

// --rounds N and --seconds S; --help prints usage and exits 0, anything else
// exits 2 with a message.
inline Options ParseOptions(int argc, char** argv, const char* purpose) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        char* end = nullptr;
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: %s [--rounds N] [--seconds S]\n%s\n"
                "  --rounds N   rounds over all cases, the median kept (default 7)\n"
                "  --seconds S  time of one case in one round (default 0.25)\n"
                "  --only TEXT  only the cases whose name holds TEXT, no ratios (profiling)\n"
                "Pin it: taskset -c <cpus> %s\n",
                argv[0], purpose, argv[0]);
            std::exit(0);
        } else if (arg == "--rounds" && hasValue) {
            options.rounds = static_cast<int>(std::strtol(argv[++i], &end, 10));
            if (*end != '\0' || options.rounds < 1) {
                std::fprintf(stderr, "%s: --rounds wants a whole number from 1\n", argv[0]);
                std::exit(2);
            }
        } else if (arg == "--only" && hasValue) {
            options.only = argv[++i];
        } else if (arg == "--seconds" && hasValue) {
            options.seconds = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(options.seconds > 0.0 && options.seconds <= 60.0)) {
                std::fprintf(stderr, "%s: --seconds wants a number above 0, at most 60\n", argv[0]);
                std::exit(2);
            }
        } else {
            std::fprintf(stderr, "%s: unknown argument %s (see --help)\n", argv[0], arg.c_str());
            std::exit(2);
        }
    }
    return options;
}

// The CPUs this process may run on, in order.
inline std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

// Pins the calling thread to the index-th allowed CPU (wrapping round).
inline void PinCurrentThread(std::size_t index) {
    static const std::vector<int> cpus = AllowedCpus();
    if (cpus.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpus[index % cpus.size()], &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Runs work(index, stop) on `threads` pinned threads until `seconds` have
// passed; each returns the items it did. stopping (when given) is called at
// the end instead of raising stop, for work that has a stop switch of its
// own. Returns items per second of the whole.
inline double ItemsPerSecond(
    int threads, double seconds,
    const std::function<std::uint64_t(int, const std::atomic<bool>&)>& work,
    const std::function<void()>& stopping = nullptr) {
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::uint64_t> items(static_cast<std::size_t>(threads), 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            PinCurrentThread(static_cast<std::size_t>(t));
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            items[static_cast<std::size_t>(t)] = work(t, stop);
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    if (stopping) {
        stopping();
    } else {
        stop.store(true, std::memory_order_release);
    }
    for (std::thread& worker : workers) worker.join();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::uint64_t total = 0;
    for (const std::uint64_t n : items) total += n;
    return static_cast<double>(total) / elapsed;
}

struct Case {
    std::string name;
    std::string unit;              // what one item is
    std::function<double()> rate;  // one round: items per second
};

// A ratio shown for what it tells, with no goal.
inline constexpr double kShown = std::numeric_limits<double>::quiet_NaN();

// numerator's rate over denominator's, with the goal it should reach:
// ratio >= goal when higher is better, <= goal otherwise (kShown: none).
struct Ratio {
    std::string label;
    std::size_t numerator;
    std::size_t denominator;
    double goal;
    bool higherIsBetter = true;
};

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Runs the rounds, with progress on standard error, and prints the medians
// and the ratios on standard output.
inline void Run(const std::vector<Case>& cases, const std::vector<Ratio>& ratios,
                const Options& options) {
    std::vector<std::vector<double>> rates(cases.size());
    for (int round = 0; round < options.rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, options.rounds);
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(round)) % cases.size();
            if (cases[i].name.find(options.only) == std::string::npos) continue;
            rates[i].push_back(cases[i].rate());
        }
    }
    std::vector<double> medians;
    std::printf("%-52s %16s\n", "case (median of rounds)", "per second");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        medians.push_back(rates[i].empty() ? 0.0 : Median(rates[i]));
        if (rates[i].empty()) continue;
        std::printf("%-52s %12.0f %s\n", cases[i].name.c_str(), medians[i], cases[i].unit.c_str());
    }
    if (!options.only.empty()) return;
    std::printf("\n%-52s %8s %8s\n", "ratio", "measured", "goal");
    for (const Ratio& r : ratios) {
        const double value = medians[r.numerator] / medians[r.denominator];
        if (std::isnan(r.goal)) {
            std::printf("%-52s %8.2f  (shown, no goal)\n", r.label.c_str(), value);
            continue;
        }
        const bool met = r.higherIsBetter ? value >= r.goal : value <= r.goal;
        std::printf("%-52s %8.2f %s%6.2f  %s\n", r.label.c_str(), value,
                    r.higherIsBetter ? ">=" : "<=", r.goal, met ? "met" : "NOT met");
    }
}

}  // namespace ratio_bench
