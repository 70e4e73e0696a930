#pragma once
// kovra-ippd: the host program that serves the arm over I++ DME.

#include <ostream>
#include <string>
#include <vector>

namespace ippd {

inline constexpr int kExitOk = 0;
inline constexpr int kExitCannotListen = 2;
inline constexpr int kExitNoDriver = 3;
inline constexpr int kExitUsage = 64;

struct ServerOptions {
    bool help = false;
    std::string listenAddress = "127.0.0.1";
    int listenPort = 1294;
    bool virtualOperator = false;
    double operatorNoise = 0.0;  // mm
    std::string driverPath;      // empty: libkovra.so beside the program
    std::string armMode;         // queue, replay, disconnected
    std::string armSession;
    std::string dataDir;
    std::string units;  // mm or inch
};

// False with error for options that do not read.
bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions& options,
                        std::string& error);
std::string ServerHelp();

// The whole program: runs until SIGINT or SIGTERM. argv stays valid for the
// Qt application's life.
int RunServer(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace ippd
