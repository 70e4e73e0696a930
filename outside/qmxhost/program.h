#pragma once
// The host program: command line, host objects, driver, script or event loop.

#include <QStringList>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qmxhost {

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitExpectFailed = 1;  // the script ran; an expect did not hold
inline constexpr int kExitBadScript = 2;     // a line could not be read or carried out
inline constexpr int kExitNoDriver = 3;      // the driver could not be loaded
inline constexpr int kExitCutShort = 4;      // the script was stopped before its end
inline constexpr int kExitUsage = 64;        // the command line could not be read (cli::kExitUsage)

struct ProgramOptions {
    std::string driverPath;  // empty: libkovra.so beside the program
    std::string scriptPath;  // empty: no script; "-": standard input
    std::string armMode;     // queue, replay, disconnected; empty: the arm's default
    std::string armSession;
    std::string armSpeed;
    bool armLoop = false;
    std::string dataDir;
    std::string units;   // mm or inch; empty: mm
    std::string device;  // empty: KOVRA1
    bool gui = false;    // --gui: the operator's window
    bool noGui = false;  // --no-gui: headless even with a display
};

// Whether the program opens the operator's window: asked for, or by default
// when a display is present and no script is given.
bool WantsWindow(const ProgramOptions& options, bool displayPresent);

// Reads the command line (arguments[0] is the program's name) into options.
// The status to end with at once: 0 after --help or --version (their text
// on out), kExitUsage for options that do not read (the problem and the
// usage on err). Nothing: go on.
std::optional<int> ReadProgramOptions(const QStringList& arguments, ProgramOptions& options,
                                      std::ostream& out, std::ostream& err);

// The whole program. argv stays valid for the Qt application's life.
int RunProgram(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace qmxhost
