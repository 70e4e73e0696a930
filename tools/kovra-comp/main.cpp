// kovra-comp: loads a compensation method exactly as the driver does and
// corrects the points read from standard input. For the people who prepare
// compensation data: a quick check that a data file loads and what it does
// to a position, without an arm or a host.

#include <unistd.h>

#include <QGuiApplication>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kovra/host/host.h"
#include "kovra/settings/settings.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/method_table.h"
#include "kovra/volcomp/volcomp.h"
#include "platform/format.h"
#include "platform/log_file.h"
#include "tools/kovra-comp/correction_plot.h"
#include "tools/kovra-comp/host_session.h"
#include "tools/kovra-comp/inspect.h"
#include "tools/kovra-comp/point_input.h"

namespace {

// Exit codes, documented in the help text.
constexpr int kExitOk = 0;
constexpr int kExitNotLoaded = 1;
constexpr int kExitUsage = 64;  // also a point that is not finite
constexpr int kExitBadInput = 3;

constexpr const char* kHelp = R"(Usage: kovra-comp --method N [options] < points
       kovra-comp --method N [options] --inspect
       kovra-comp --method N [options] --plot FILE.png [--plane P] [--at C]
                  [--grid N] [--range LOW,HIGH]

Loads compensation method N as the KOVRA driver does at start, then corrects
every point read from standard input and writes the result to standard output.
With --inspect or --plot it shows what loaded instead, and reads no points.

Options:
  --method N        compensation method (VolCompMethod): 0 none, 11 ORV
                    standard, 12 external ORV library, 13 EPT, 14 QNW grid map
  --dir DIR         folder the driver runs in; fixed data file names
                    ("comp.dat", "compens.dat", ...) and relative names are
                    looked up there (default: the current folder)
  --file NAME       CompensFileName: the data file of methods 11 and 12
                    (default "compens.dat")
  --offset X,Y,Z    VolOffset, millimetres (default 0,0,0)
  --probe X,Y,Z     probe vector of the tip, millimetres (default 0,0,0)
  --to-cmm          correct to the machine (CompensateToCMM) instead of from
                    it (CompensateFromCMM)
  --old-wcompens    UsingOldWcompens32 = 1
  --wmode N         WCompensMode (default 1)
  --arm2            ARM2CompMode = 1
  --rotab-present   the machine has a rotary table
  --rotab-flag2     the machine's second rotary-table flag
  --log FILE        write the driver's debug log of the run to FILE (a name
                    without an extension gets ".txt", as the driver's log does)
  --inspect         write what was loaded (file, form, model, counts, origins,
                    steps, the range of every table, sync values, the external
                    library and its mode), where the reading of each data file
                    stopped, and every message and debug log line of the
                    load, as plain text
  --plot FILE.png   paint the correction over one plane of the tables' range:
                    its size as colours, its part in the plane as arrows
  --plane P         the plot's plane: xy (default), xz or yz
  --at C            the plane's place along the third axis, mm (default: the
                    middle of the tables' range)
  --grid N          points along each axis of the plot, 2 to 400 (default 40)
  --range LOW,HIGH  the plot's range along both axes, mm (default: the
                    tables'; needed for methods without tables, 0 and 12)
  --help            this text

Input: one point a line, "x y z", or "x y z s" where s is the position of the
second X drive (methods that use it; s defaults to x). Blank lines and lines
starting with "#" are skipped. A line that cannot be read, or that holds a
number that is not finite, is reported on standard error with its number and
skipped; the other lines are corrected. Numbers of the options must be finite
as well.

Output: one line "x y z" a point, with round-trip precision (%.17g). With
--to-cmm, methods that return the second X drive position (method 13) write
"x y z s".

The method's own messages (the host's message boxes and messages) are written
to standard error, one a line.

With --plot, one line on standard output says what was painted: the plane,
the largest correction and where it is, and the plot's area in pixels.

Every setting not given takes the driver's default, as in a driver whose
registry holds nothing.

Exit status: 0 done; 1 the method did not load, --inspect found a data file
that the reading stopped short in or that holds more than was read, or the
picture could not be painted; 3 some input lines could not be read; 64 bad
options, or an input line with a number that is not finite (nan, inf, or
too large for a double, as 1e400).
)";

// The settings' fields start at the driver's defaults (DriverDefaults).
struct Options {
    int method = -1;
    bool haveMethod = false;
    std::string dir;
    std::wstring file;
    CPoint3 offset;
    CPoint3 probe;
    int toCmm = 0;
    int oldWcompens = 0;
    int wmode = 0;
    int arm2 = 0;
    int rotabPresent = 0;
    int rotabFlag2 = 0;
    std::string log;
    bool help = false;
    bool inspect = false;
    bool plot = false;
    PlotRequest plotRequest;
};

// The driver's settings as its start leaves them when the store is empty.
Options DriverDefaults() {
    LoadSettingDefaults(driverSettings);
    Options options;
    options.file = CompensFileName;
    options.offset = VolOffset;
    options.oldWcompens = UsingOldWcompens32;
    options.wmode = WCompensMode;
    options.arm2 = ARM2CompMode;
    return options;
}

bool ParseInt(const std::string& text, int& value) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end && !text.empty();
}

// Three finite numbers: nan, inf and 1e400 (beyond a double) are refused.
bool ParseVector(const std::string& text, CPoint3& value) {
    std::vector<double> parts;
    if (!ParseNumbers(text, ',', parts) || parts.size() != 3) return false;
    for (const double part : parts) {
        if (!std::isfinite(part)) return false;
    }
    value = CPoint3(parts[0], parts[1], parts[2]);
    return true;
}

// Reads the options; prints what is wrong and returns false on a mistake.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto value = [&](std::string& out) {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kovra-comp: %s needs a value\n", arg.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto bad = [&](const std::string& text) {
            std::fprintf(stderr, "kovra-comp: %s: cannot use \"%s\"\n", arg.c_str(), text.c_str());
            return false;
        };
        auto flag = [&](int& out) {
            if (inlineValue) {
                std::fprintf(stderr, "kovra-comp: %s takes no value\n", arg.c_str());
                return false;
            }
            out = 1;
            return true;
        };

        std::string text;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--method") {
            if (!value(text)) return false;
            if (!ParseInt(text, options.method)) return bad(text);
            options.haveMethod = true;
        } else if (arg == "--dir") {
            if (!value(options.dir)) return false;
            if (options.dir.empty()) return bad(options.dir);
        } else if (arg == "--file") {
            if (!value(text)) return false;
            options.file = Utf8ToWide(text);
        } else if (arg == "--offset") {
            if (!value(text)) return false;
            if (!ParseVector(text, options.offset)) return bad(text);
        } else if (arg == "--probe") {
            if (!value(text)) return false;
            if (!ParseVector(text, options.probe)) return bad(text);
        } else if (arg == "--to-cmm") {
            if (!flag(options.toCmm)) return false;
        } else if (arg == "--old-wcompens") {
            if (!flag(options.oldWcompens)) return false;
        } else if (arg == "--wmode") {
            if (!value(text)) return false;
            if (!ParseInt(text, options.wmode)) return bad(text);
        } else if (arg == "--arm2") {
            if (!flag(options.arm2)) return false;
        } else if (arg == "--rotab-present") {
            if (!flag(options.rotabPresent)) return false;
        } else if (arg == "--rotab-flag2") {
            if (!flag(options.rotabFlag2)) return false;
        } else if (arg == "--inspect") {
            int on = 0;
            if (!flag(on)) return false;
            options.inspect = true;
        } else if (arg == "--plot") {
            if (!value(options.plotRequest.path)) return false;
            if (options.plotRequest.path.empty()) return bad(options.plotRequest.path);
            options.plot = true;
        } else if (arg == "--plane") {
            if (!value(text)) return false;
            if (!ParsePlane(text, options.plotRequest.plane)) return bad(text);
        } else if (arg == "--at") {
            if (!value(text)) return false;
            std::vector<double> at;
            if (!ParseNumbers(text, ',', at) || at.size() != 1 || !std::isfinite(at[0]))
                return bad(text);
            options.plotRequest.at = at[0];
            options.plotRequest.haveAt = true;
        } else if (arg == "--grid") {
            if (!value(text)) return false;
            if (!ParseInt(text, options.plotRequest.grid) || options.plotRequest.grid < kMinGrid ||
                options.plotRequest.grid > kMaxGrid) {
                return bad(text);
            }
        } else if (arg == "--range") {
            if (!value(text)) return false;
            std::vector<double> range;
            if (!ParseNumbers(text, ',', range) || range.size() != 2 || !std::isfinite(range[0]) ||
                !std::isfinite(range[1]) || !(range[1] > range[0])) {
                return bad(text);
            }
            options.plotRequest.low = range[0];
            options.plotRequest.high = range[1];
            options.plotRequest.haveRange = true;
        } else if (arg == "--log") {
            if (!value(options.log)) return false;
            if (options.log.empty()) return bad(options.log);
        } else {
            std::fprintf(stderr, "kovra-comp: unknown option %s (see --help)\n", argv[i]);
            return false;
        }
    }
    if (!options.help && !options.haveMethod) {
        std::fprintf(stderr, "kovra-comp: --method is required (see --help)\n");
        return false;
    }
    return true;
}

// Methods whose CompensateToCMM writes the second X drive position back
// into the input point's x.
bool ReturnsSecondDrive(int method) {
    return method == 13;
}

void WritePoint(const CPoint3& point, const double* second) {
    std::string line =
        FormatRoundTrip(point.x) + " " + FormatRoundTrip(point.y) + " " + FormatRoundTrip(point.z);
    if (second != nullptr) line += " " + FormatRoundTrip(*second);
    line += "\n";
    std::fputs(line.c_str(), stdout);
}

// Corrects every point of the input; returns kExitOk, kExitBadInput when
// some lines could not be read, kExitUsage when some held a number that is
// not finite. Such lines are named and skipped; the others are corrected.
int CorrectPoints(Volcomp& method, const Options& options) {
    int badLines = 0;
    int notFinite = 0;
    int lineNumber = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        ++lineNumber;
        InputPoint point;
        switch (ParsePointLine(line, point)) {
            case LineKind::kSkip:
                continue;
            case LineKind::kBad:
                std::fprintf(stderr, "kovra-comp: line %d: cannot read a point from \"%s\"\n",
                             lineNumber, line.c_str());
                ++badLines;
                continue;
            case LineKind::kNotFinite:
                std::fprintf(stderr, "kovra-comp: line %d: a point needs finite numbers, not \"%s\"\n",
                             lineNumber, line.c_str());
                ++notFinite;
                continue;
            case LineKind::kPoint:
                break;
        }
        CPoint3 in(point.x, point.y, point.z);
        if (!options.toCmm) {
            if (point.hasSecond) {
                // The second X drive position travels in out.x.
                CPoint3 out(point.second, point.y, point.z);
                method.CompensateFromCMM(options.probe, &in, &out);
                WritePoint(out, nullptr);
            } else {
                // As the driver corrects its latest position: in place.
                method.CompensateFromCMM(options.probe, &in, &in);
                WritePoint(in, nullptr);
            }
        } else {
            CPoint3 out(point.hasSecond ? point.second : point.x, point.y, point.z);
            method.CompensateToCMM(options.probe, &in, &out);
            WritePoint(out, ReturnsSecondDrive(options.method) ? &in.x : nullptr);
        }
        std::fflush(stdout);
    }
    if (notFinite > 0) return kExitUsage;
    return badLines > 0 ? kExitBadInput : kExitOk;
}

// The debug log's lines from byte offset on, without their line ends. The
// log is still open: its text ends where its reserved zeros begin.
std::vector<std::string> LogLinesFrom(const std::string& path, std::size_t offset) {
    std::vector<std::string> lines;
    const std::string text = platform::ReadLogText(Utf8ToWide(path).c_str());
    std::istringstream file(offset < text.size() ? text.substr(offset) : std::string());
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A log of the run's own in the temporary folder, for --inspect without
// --log; removed again at the end.
class ScratchLog {
public:
    ScratchLog() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kovra-comp-log-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            close(fd);
            path_ = pattern;
        }
    }
    ~ScratchLog() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    ScratchLog(const ScratchLog&) = delete;
    ScratchLog& operator=(const ScratchLog&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The name the method opened, for the report and the plot's title.
std::string DataFileName(const Options& options) {
    const VolcompMethodEntry* entry = FindVolcompMethod(options.method);
    if (entry == nullptr) return {};
    if (entry->fixedFile != nullptr) return WideToUtf8(entry->fixedFile);
    return entry->takesSettingFile ? WideToUtf8(options.file) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    Options options = DriverDefaults();
    if (!ParseOptions(argc, argv, options)) return kExitUsage;
    if (options.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }

    // Names on the command line are the caller's; they are made absolute
    // before the run moves into the driver's folder.
    std::error_code error;
    std::string logPath;
    if (!options.log.empty()) logPath = std::filesystem::absolute(options.log, error).string();
    if (options.plot) {
        options.plotRequest.path =
            std::filesystem::absolute(options.plotRequest.path, error).string();
    }
    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
        std::fprintf(stderr, "kovra-comp: --dir %s: %s\n", options.dir.c_str(),
                     std::strerror(errno));
        return kExitUsage;
    }

    // Painting text needs the GUI side of Qt; no display is needed.
    std::unique_ptr<QGuiApplication> gui;
    if (options.plot) {
        if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        }
        static int guiArgc = 1;
        static char guiName[] = "kovra-comp";
        static char* guiArgv[] = {guiName, nullptr};
        gui = std::make_unique<QGuiApplication>(guiArgc, guiArgv);
    }

    HostSession host(options.rotabPresent, options.rotabFlag2);
    if (!host.Ready()) {
        std::fprintf(stderr, "kovra-comp: the host stand-in could not be started\n");
        return kExitNotLoaded;
    }
    ScratchLog scratch;
    if (options.inspect && logPath.empty()) logPath = scratch.Path();
    if (!logPath.empty() && debug.OpenLogFile(Utf8ToWide(logPath).c_str(), nullptr, nullptr) == 0) {
        std::fprintf(stderr, "kovra-comp: --log %s: cannot create the file\n", logPath.c_str());
        return kExitUsage;
    }
    // OpenLogFile adds ".txt" to a name without an extension.
    if (!logPath.empty()) logPath = WideToUtf8(debug.LogFileName());
    const std::size_t logStart =
        logPath.empty() ? 0 : platform::ReadLogText(Utf8ToWide(logPath).c_str()).size();

    Volcomp* method =
        InitializeVolcomp(options.method, host.Machine(), host.PartProgram(), options.oldWcompens,
                          options.rotabPresent, options.rotabFlag2, options.wmode, options.offset,
                          options.file.c_str(), options.arm2);

    int status = kExitOk;
    if (options.inspect) {
        LoadReport report;
        report.number = options.method;
        report.method = method;
        report.file = DataFileName(options);
        report.folder = std::filesystem::current_path(error).string();
        report.volOffset = options.offset;
        report.arm2CompMode = options.arm2;
        if (method != nullptr) report.stops = ReadStopsOf(*method, options.method);
        report.hostMessages = host.TakeMessages();
        report.logLines = LogLinesFrom(logPath, logStart);
        WriteInspection(stdout, report);
        // The driver takes such a file as it is; the check does not.
        for (const ReadStop& stop : report.stops) {
            if (stop.whole) continue;
            std::fprintf(stderr, "kovra-comp: %s\n", DescribeStop(stop).c_str());
            status = kExitNotLoaded;
        }
    } else {
        host.ReportMessages(stderr);
    }

    if (method == nullptr) {
        std::fprintf(stderr, "kovra-comp: compensation method %d did not load\n", options.method);
        status = kExitNotLoaded;
    } else if (options.plot) {
        PlotRequest request = options.plotRequest;
        const std::string file = DataFileName(options);
        request.title = (file.empty() ? std::string("no data file") : file) + " \u2014 method " +
                        std::to_string(options.method) + ", " + MethodTitle(options.method);
        const PlotResult plot =
            PlotCorrection(*method, options.method, options.offset, options.probe, request);
        if (plot.ok) {
            std::printf("kovra-comp: %s\n", plot.summary.c_str());
        } else {
            std::fprintf(stderr, "kovra-comp: --plot: %s\n", plot.error.c_str());
            status = kExitNotLoaded;
        }
    } else if (!options.inspect) {
        status = CorrectPoints(*method, options);
    }
    if (method != nullptr) {
        CloseVolcomp(method);
        if (!options.inspect) host.ReportMessages(stderr);
    }
    if (!logPath.empty()) debug.CloseLogFile();
    return status;
}
