#include "outside/cms-recorder/recorded_lines.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "outside/cms/session_file.h"

namespace cms_recorder {
namespace {

// Room for any double in fixed notation with a few decimals: a sign, up to
// 309 digits before the point, the point and the decimals.
constexpr std::size_t kRoom = std::numeric_limits<double>::max_exponent10 + 1 + 16;

std::string Number(double value, int decimals = -1) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[kRoom];
    // Shortest text that reads back as the same double, or fixed decimals.
    std::to_chars_result result = decimals < 0 ? std::to_chars(text, text + sizeof text, value)
                                               : std::to_chars(text, text + sizeof text, value,
                                                               std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A comment ends at its line end: the bytes that would end it early, or
// start a line of their own, are written as blanks.
std::string CommentText(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

std::string SessionHeader(const std::string& library, const std::string& when) {
    return "# KOVRA arm session recorded from " + CommentText(library) + " on " +
           CommentText(when) +
           "\n# time_ms status x y z x_ext y_ext z_ext a1 a2 a3 a4 a5 a6 a7 [arm]\n";
}

std::string SampleLine(double elapsedMs, int status, const double six[6], const double seven[7],
                       int arm) {
    std::string line = Number(elapsedMs, 3) + " " + cms::FormatStatus(status);
    for (int i = 0; i < 6; ++i) line += " " + Number(six[i]);
    for (int i = 0; i < 7; ++i) line += " " + Number(seven[i]);
    if (arm > 0) line += " " + std::to_string(arm);
    return line + "\n";
}

std::string OpenLine(int result, double elapsedMs) {
    return "# ArmOpen answered " + std::to_string(result) + " at " + Number(elapsedMs, 3) + " ms\n";
}

std::string ProbesLine(const ProbeInfo probes[kProbeCount]) {
    std::string text = "# probes ";
    for (int i = 0; i < kProbeCount; ++i) {
        if (i > 0) text += ";";
        text += std::to_string(probes[i].Renishaw) + "," + Number(probes[i].Length) + "," +
                Number(probes[i].Radius);
    }
    return text + "\n";
}

std::string CloseLine(double elapsedMs) {
    return "# ArmClose at " + Number(elapsedMs, 3) + " ms\n";
}

}  // namespace cms_recorder
