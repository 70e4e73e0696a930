#pragma once
// kovra-ippd in a benchmark's own process, as the host program runs: the
// server on the main thread's event loop (with the virtual arm in queue
// mode, the registry and the driver's log in a folder of the run's own),
// the benchmarks on a thread of their own, which get the port once the
// server listens. SIGTERM ends the server when they are done.

#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outside/ippd/program.h"
#include "platform/module.h"
#include "tests/support/line_sink.h"

namespace ippd_bench {

// Runs the server with extraArgs until benchmarks(port) returns; the
// server's exit status (its standard error printed when not 0), or 1 when
// it never listened.
inline int ServeWhile(const char* program, const std::vector<std::string>& extraArgs,
                      const std::function<void(quint16)>& benchmarks) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kovra-ippd-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path folder = pattern;
    ::setenv("KOVRA_REGISTRY_MACHINE", (folder / "machine.ini").c_str(), 1);
    ::setenv("KOVRA_REGISTRY_USER", (folder / "user.ini").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 0);
    // The driver's debug log goes beside the "executable": the run's folder.
    platform::SetExecutablePathForTest((folder / "kovra-ippd").wstring());

    kovra_test::LineSink sink;
    std::ostream out(&sink);
    std::ostringstream err;
    bool listened = false;
    std::thread thread([&] {
        if (const std::optional<std::string> line = sink.WaitLine(std::chrono::seconds(20))) {
            listened = true;
            benchmarks(static_cast<quint16>(std::stoi(line->substr(line->rfind(':') + 1))));
        }
        std::raise(SIGTERM);
    });
    std::vector<std::string> args = {program, "--listen",   "127.0.0.1:0",  "--arm-mode",
                                     "queue", "--data-dir", folder.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int status = ippd::RunServer(static_cast<int>(args.size()), argv.data(), out, err);
    thread.join();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (status != 0) std::fprintf(stderr, "%s", err.str().c_str());
    return status != 0 ? status : listened ? 0 : 1;
}

}  // namespace ippd_bench
