#pragma once
// Recorded arm sessions: one sample a line, as the virtual arm replays them
// and kovra-make-session writes them (format in README.md).

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

namespace cms {

struct Sample {
    double timeMs = 0.0;             // since the start of the recording, never decreasing
    int status = 0;                  // status word: 0x01 position, 0x02 capture, 0x08 command
    std::array<double, 6> point{};   // probe point, then point_EXT, millimetres
    std::array<double, 7> angles{};  // joint angles 1 to 7, degrees
    int arm = 0;                     // arm number; 0: the sample belongs to every arm
};

struct SessionParse {
    bool ok = false;
    std::string error;  // "<name>:<line>: <what>" when not ok
    std::vector<Sample> samples;
};

// Reads a session; name is what error messages call the source.
SessionParse ParseSession(std::istream& in, const std::string& name);
SessionParse ReadSessionFile(const std::string& path);

// A status word as the format writes it: "0x" and its 32 bits in
// hexadecimal, two digits at least (-1 is "0xffffffff"). Reads back as the
// same word.
std::string FormatStatus(int status);

// One sample as a line of the format, without the line end. The status is
// written by FormatStatus, points with 4 decimals, angles with 6; the arm
// column only when the arm is not 0.
std::string FormatSample(const Sample& sample);

}  // namespace cms
