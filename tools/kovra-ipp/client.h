#pragma once
// kovra-ipp: a small I++ DME client. It sends a command program (tagged
// lines) one transaction at a time and prints every line it receives.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace kovra_ipp {

inline constexpr int kExitOk = 0;
inline constexpr int kExitServerError = 1;  // an error line of severity 2 or more
inline constexpr int kExitConnection = 2;   // no connection, closed, or timed out
inline constexpr int kExitUsage = 64;

struct ClientOptions {
    bool help = false;
    std::string host = "127.0.0.1";
    int port = 1294;
    std::string program;     // a file, or "-" for standard input
    bool keepGoing = false;  // go on after an error of severity 2 or more
    int timeoutMs = -1;      // longest wait for a transaction; -1: none
    int lingerMs = 0;        // after the last line, keep printing for this long
    // Fit the features the program marks ("#fit sphere", "#fit plane") to
    // the surface points of their PtMeas replies.
    bool fit = false;
};

// The surface point of a PtMeas reply ("tag # X(..), Y(..), Z(..)[, IJK(..),
// ER(..)]"): the ball centre less the radius along IJK; the centre when the
// reply has no IJK or ER. False for a line that holds no X, Y and Z.
bool SurfacePoint(const std::string& line, double point[3]);

bool ParseClientOptions(const std::vector<std::string>& args, ClientOptions& options,
                        std::string& error);
std::string ClientHelp();

// Runs the program read from in against the server.
int RunProgram(const ClientOptions& options, std::istream& in, std::ostream& out,
               std::ostream& err);

// The whole tool.
int RunClient(int argc, char** argv, std::ostream& out, std::ostream& err);

// The severity of an error line ("tag ! Error(3, ...)"), or -1 for other lines.
int ErrorSeverity(const std::string& line);

}  // namespace kovra_ipp
