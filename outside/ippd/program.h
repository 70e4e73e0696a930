#pragma once
// kovra-ippd: the host program that serves the arm over I++ DME.

#include <QStringList>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "outside/ippd/tools.h"

namespace ippd {

inline constexpr int kExitOk = 0;
inline constexpr int kExitCannotListen = 2;
inline constexpr int kExitNoDriver = 3;
inline constexpr int kExitUsage = 64;

struct ServerOptions {
    std::string listenAddress = "127.0.0.1";
    int listenPort = 1294;
    bool virtualOperator = false;
    double operatorNoise = 0.0;  // mm
    std::string driverPath;      // empty: libkovra.so beside the program
    std::string armMode;         // queue, replay, disconnected
    std::string armSession;
    std::string dataDir;
    std::string units;            // mm or inch
    std::vector<SiteTool> tools;  // --tool NAME=PROBE, in order
    std::string logFile;          // --log FILE
    bool quiet = false;           // only errors and warnings
    double idleTimeout = 0.0;     // s; 0: a silent client stays
};

// Reads the command line (arguments[0] the program's name). The status to
// end with at once (0 after --help or --version, 64 after a bad option,
// with the text on out or err), or nothing to go on with options.
std::optional<int> ReadServerOptions(const QStringList& arguments, ServerOptions& options,
                                     std::ostream& out, std::ostream& err);

// ADDR:PORT, localhost:PORT or [IPv6]:PORT (port 0 to 65535) to the
// address's text and the port; false for anything else.
bool ReadListenAddress(const std::string& text, std::string& address, int& port);

// The whole program: runs until SIGINT or SIGTERM. argv stays valid for the
// Qt application's life.
int RunServer(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace ippd
