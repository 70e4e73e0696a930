#pragma once
// kovra-ipp: a small I++ DME client. It sends a command program (tagged
// lines) one transaction at a time and prints every line it receives.

#include <QStringList>

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kovra_ipp {

inline constexpr int kExitOk = 0;
inline constexpr int kExitServerError = 1;  // an error line of severity 2 or more
inline constexpr int kExitConnection = 2;   // no connection, closed, or timed out
inline constexpr int kExitUsage = 64;

struct ClientOptions {
    std::string host = "127.0.0.1";
    int port = 1294;
    std::string program;  // a file, or "-" for standard input
    // Go on after an error of severity 2 or more; the status is still 1.
    bool keepGoing = false;
    int timeoutMs = -1;  // longest wait for a transaction; -1: none
    int lingerMs = 0;    // after the last line, keep printing for this long
    // Fit the features the program marks ("#fit sphere", "#fit cylinder",
    // any kind of the measurement library) to the surface points of their
    // PtMeas replies.
    bool fit = false;
};

// The surface point of a PtMeas reply ("tag # X(..), Y(..), Z(..)[, IJK(..),
// ER(..)]"): the ball centre less the radius along IJK; the centre when the
// reply has no IJK or ER. False for a line that holds no X, Y and Z.
bool SurfacePoint(const std::string& line, double point[3]);

// Reads the command line (arguments[0] the program's name). The status to
// end with at once (0 after --help or --version, 64 after a bad option,
// with the text on out or err), or nothing to go on with options.
std::optional<int> ReadClientOptions(const QStringList& arguments, ClientOptions& options,
                                     std::ostream& out, std::ostream& err);

// Runs the program read from in against the server.
int RunProgram(const ClientOptions& options, std::istream& in, std::ostream& out,
               std::ostream& err);

// The whole tool.
int RunClient(int argc, char** argv, std::ostream& out, std::ostream& err);

// The severity of an error line ("tag ! Error(3, ...)"), or -1 for other lines.
int ErrorSeverity(const std::string& line);

}  // namespace kovra_ipp
