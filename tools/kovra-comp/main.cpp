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
#include "tools/common/command_line.h"
#include "tools/kovra-comp/correction_plot.h"
#include "tools/kovra-comp/host_session.h"
#include "tools/kovra-comp/inspect.h"
#include "tools/kovra-comp/point_input.h"

namespace {

// Exit codes, documented in the help text.
constexpr int kExitOk = 0;
constexpr int kExitNotLoaded = 1;
constexpr int kExitBadInput = 3;
constexpr int kExitUsage = cli::kExitUsage;  // also a point that is not finite

const char* const kDescription =
    R"(Loads a compensation method as the KOVRA driver does at start, then corrects
every point read from standard input and writes the result to standard output.
With --inspect or --plot it shows what loaded instead, and reads no points.

Input: one point a line, "x y z", or "x y z s" where s is the position of the
second X drive (methods that use it; s defaults to x). Blank lines and lines
starting with "#" are skipped. A line that cannot be read, or that holds a
number that is not finite (nan, inf, or too large for a double, as 1e400), is
reported on standard error with its number and skipped; the other lines are
corrected. The numbers of the options must be finite as well.

Output: one line "x y z" a point, with round-trip precision (%.17g). With
--to-cmm, methods that return the second X drive position (method 13) write
"x y z s".

The method's own messages (the host's message boxes and messages) are written
to standard error, one a line.

With --inspect, a data file that the reading stopped short in (it ends early,
or holds something other than what was expected there) or that holds more
than was read is named on standard error with the line (text files) or byte
(binary files) where the reading stopped and what was expected there; the
driver loads such a file all the same, with what was read.

With --plot, one line on standard output says what was painted: the plane,
the largest correction and where it is, and the plot's area in pixels. A
correction too large to draw, or a range whose ticks would be closer than the
doubles there, is refused.

Every setting not given takes the driver's default, as in a driver whose
registry holds nothing.)";

// The settings' fields start at the driver's defaults (DriverDefaults).
struct Options {
    // Stays -1 only until ParseOptions has read --method, which it insists on.
    int method = -1;
    // Empty means that main stays in the current folder.
    std::string dir;
    std::wstring file;
    CPoint3 offset;
    CPoint3 probe;
    int toCmm = 0;
    // These switches are ints and not bools because they are handed to InitializeVolcomp as the
    // driver's own settings, where wmode takes more values than 0 and 1.
    int oldWcompens = 0;
    int wmode = 0;
    int arm2 = 0;
    int rotabPresent = 0;
    int rotabFlag2 = 0;
    std::string log;
    bool inspect = false;
    bool plot = false;
    PlotRequest plotRequest;
};

// The driver's settings as its start leaves them when the store is empty.
Options DriverDefaults() {
    // Must come first: the names read below are the driver's settings, and this call is what gives
    // them their defaults. Fields not assigned here, such as the probe vector and the rotary
    // flags, keep their initial zeros.
    LoadSettingDefaults(driverSettings);
    Options options;
    options.file = CompensFileName;
    options.offset = VolOffset;
    options.oldWcompens = UsingOldWcompens32;
    options.wmode = WCompensMode;
    options.arm2 = ARM2CompMode;
    return options;
}

// Accepts a whole decimal number and nothing around it: "11 ", "+11" and "12x" are refused, and so
// is a number too large for an int. After "12x" value already holds 12, so a caller must not use
// it when the result is false.
bool ParseInt(const std::string& text, int& value) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end && !text.empty();
}

// Three finite numbers: nan, inf and 1e400 (beyond a double) are refused.
bool ParseVector(const std::string& text, CPoint3& value) {
    // Parsed into a list of its own so that value is written only once all three numbers have
    // passed; a refused text such as "1,2" leaves it unchanged.
    std::vector<double> parts;
    if (!ParseNumbers(text, ',', parts) || parts.size() != 3) return false;
    for (const double part : parts) {
        if (!std::isfinite(part)) return false;
    }
    value = CPoint3(parts[0], parts[1], parts[2]);
    return true;
}

QString Q(const char* text) {
    return QString::fromUtf8(text);
}

// Reads the options. The status to end with at once (0 after --help or
// --version, kExitUsage after a mistake, which is named), or nothing.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
    cli::CommandLine line(Q("kovra-comp"), Q(kDescription));
    // Registers an option and returns it, so that the lookups below use the same object and cannot
    // misspell a name. Giving it a value name is what makes Qt expect a value after it; without
    // one it is a plain switch.
    auto option = [&](const char* name, const char* text, const char* value = nullptr) {
        QCommandLineOption o(Q(name), Q(text));
        if (value != nullptr) o.setValueName(Q(value));
        line.AddOption(o);
        return o;
    };
    const auto method = option("method",
                               "Compensation method (VolCompMethod), required: 0 none, 11 ORV "
                               "standard, 12 external ORV library, 13 EPT, 14 QNW grid map.",
                               "N");
    const auto dir = option("dir",
                            "Folder the driver runs in; fixed data file names (\"comp.dat\", "
                            "\"compens.dat\", ...) and relative names are looked up there "
                            "(default: the current folder).",
                            "DIR");
    const auto file = option("file",
                             "CompensFileName: the data file of methods 11 and 12 (default "
                             "\"compens.dat\").",
                             "NAME");
    const auto offset = option("offset", "VolOffset, millimetres (default 0,0,0).", "X,Y,Z");
    const auto probe =
        option("probe", "Probe vector of the tip, millimetres (default 0,0,0).", "X,Y,Z");
    const auto toCmm = option("to-cmm",
                              "Correct to the machine (CompensateToCMM) instead of from it "
                              "(CompensateFromCMM).");
    const auto oldWcompens = option("old-wcompens", "UsingOldWcompens32 = 1.");
    const auto wmode = option("wmode", "WCompensMode (default 1).", "N");
    const auto arm2 = option("arm2", "ARM2CompMode = 1.");
    const auto rotabPresent = option("rotab-present", "The machine has a rotary table.");
    const auto rotabFlag2 = option("rotab-flag2", "The machine's second rotary-table flag.");
    const auto log = option("log",
                            "Write the driver's debug log of the run to FILE (a name without an "
                            "extension gets \".txt\", as the driver's log does).",
                            "FILE");
    const auto inspect = option("inspect",
                                "Write what was loaded (file, form, model, counts, origins, "
                                "steps, the range of every table, sync values, the external "
                                "library and its mode), where the reading of each data file "
                                "stopped, and every message and debug log line of the load, as "
                                "plain text.");
    const auto plot = option("plot",
                             "Paint the correction over one plane of the tables' range: its "
                             "size as colours, its part in the plane as arrows.",
                             "FILE.png");
    const auto plane = option("plane", "The plot's plane: xy (default), xz or yz.", "P");
    const auto at = option("at",
                           "The plane's place along the third axis, mm (default: the middle "
                           "of the tables' range).",
                           "C");
    const auto grid =
        option("grid", "Points along each axis of the plot, 2 to 400 (default 40).", "N");
    const auto range = option("range",
                              "The plot's range along both axes, mm (default: the tables'; "
                              "needed for methods without tables, 0 and 12).",
                              "LOW,HIGH");
    line.SetExitStatuses({{Q("1"), Q("The method did not load; --inspect found a data file that "
                                     "the reading stopped short in or that holds more than was "
                                     "read; or the picture could not be painted.")},
                          {Q("3"), Q("Some input lines could not be read (64 when one held a "
                                     "number that is not finite).")}});
    line.SetFiles({{Q("comp.dat"), Q("Method 14's grid map, in the --dir folder.")},
                   {Q("compens.dat, SyncValue.dat"),
                    Q("Method 13's axis error tables and sync values, in the --dir folder.")},
                   {Q("NAME"), Q("Method 11's and 12's data file (--file), relative to the --dir "
                                 "folder.")}});
    line.SetEnvironment(
        {{Q("TMPDIR"), Q("Where --inspect keeps the debug log of the load when --log is not "
                         "given; the file is removed at the end.")},
         {Q("DISPLAY, WAYLAND_DISPLAY"),
          Q("Without either, --plot paints on Qt's offscreen platform.")}});
    // A status here means that the command line has already been dealt with, and the run ends with
    // it.
    if (const std::optional<int> status = line.Parse(argc, argv, std::cout, std::cerr)) {
        return status;
    }
    const QCommandLineParser& parser = line.Parser();
    auto text = [&](const QCommandLineOption& o) { return parser.value(o).toStdString(); };
    // Names the option and the text given for it, and returns the status, so a check can end with
    // return bad(option).
    auto bad = [&](const QCommandLineOption& o) {
        return line.Fail(
            Q("--") + o.names().front() + Q(": cannot use \"") + parser.value(o) + Q("\""),
            std::cerr);
    };

    // Points come from standard input, so a stray word is taken as a mistake and not as data.
    if (!parser.positionalArguments().isEmpty()) {
        return line.Fail(
            Q("unexpected argument \"") + parser.positionalArguments().front() + Q("\""),
            std::cerr);
    }
    // Tested before the parse, which would otherwise see an empty text and report it as a value
    // that cannot be used.
    if (!parser.isSet(method)) return line.Fail(Q("--method is required"), std::cerr);
    // Only the form of the number is checked; whether it names a method that loads is left to
    // InitializeVolcomp.
    if (!ParseInt(text(method), options.method)) return bad(method);
    if (parser.isSet(dir)) {
        options.dir = text(dir);
        std::error_code error;
        // The overload with an error code does not throw, so a folder that cannot be examined ends
        // in the same message as one that does not exist.
        if (!std::filesystem::is_directory(options.dir, error)) {
            return line.Fail(Q("--dir ") + parser.value(dir) + Q(": no such folder"), std::cerr);
        }
    }
    if (parser.isSet(file)) options.file = Utf8ToWide(text(file));
    // The parse runs only when the option was given; otherwise && stops first and the driver's
    // default stays.
    if (parser.isSet(offset) && !ParseVector(text(offset), options.offset)) return bad(offset);
    if (parser.isSet(probe) && !ParseVector(text(probe), options.probe)) return bad(probe);
    if (parser.isSet(toCmm)) options.toCmm = 1;
    if (parser.isSet(oldWcompens)) options.oldWcompens = 1;
    if (parser.isSet(wmode) && !ParseInt(text(wmode), options.wmode)) return bad(wmode);
    if (parser.isSet(arm2)) options.arm2 = 1;
    if (parser.isSet(rotabPresent)) options.rotabPresent = 1;
    if (parser.isSet(rotabFlag2)) options.rotabFlag2 = 1;
    options.inspect = parser.isSet(inspect);
    if (parser.isSet(plot)) {
        options.plotRequest.path = text(plot);
        // An empty name is refused before plot is set, so options.plot implies a path that is not
        // empty.
        if (options.plotRequest.path.empty()) return bad(plot);
        options.plot = true;
    }
    // The plot's details are checked even without --plot, so a mistake in them ends the run
    // although nothing would be painted.
    if (parser.isSet(plane) && !ParsePlane(text(plane), options.plotRequest.plane)) {
        return bad(plane);
    }
    if (parser.isSet(at)) {
        std::vector<double> values;
        // ParseNumbers also accepts a list, hence the count: "1,2" is refused here and not cut to
        // its first number.
        if (!ParseNumbers(text(at), ',', values) || values.size() != 1 ||
            !std::isfinite(values[0])) {
            return bad(at);
        }
        options.plotRequest.at = values[0];
        options.plotRequest.haveAt = true;
    }
    if (parser.isSet(grid)) {
        // Both limits are allowed: 2 and 400 pass, 1 and 401 do not.
        if (!ParseInt(text(grid), options.plotRequest.grid) ||
            options.plotRequest.grid < kMinGrid || options.plotRequest.grid > kMaxGrid) {
            return bad(grid);
        }
    }
    if (parser.isSet(range)) {
        std::vector<double> values;
        // The high end must lie strictly above the low one, so "5,5" and "10,-10" are refused
        // along with values that are not finite. The tests of the values come after the count,
        // which guards the indexing.
        if (!ParseNumbers(text(range), ',', values) || values.size() != 2 ||
            !std::isfinite(values[0]) || !std::isfinite(values[1]) || !(values[1] > values[0])) {
            return bad(range);
        }
        options.plotRequest.low = values[0];
        options.plotRequest.high = values[1];
        options.plotRequest.haveRange = true;
    }
    if (parser.isSet(log)) {
        options.log = text(log);
        if (options.log.empty()) return bad(log);
    }
    // No status: the options are complete and main goes on.
    return std::nullopt;
}

// Methods whose CompensateToCMM writes the second X drive position back
// into the input point's x.
bool ReturnsSecondDrive(int method) {
    return method == 13;
}

// second is null for a three-number line; otherwise the value it points to becomes the fourth
// number. The text is not flushed here, CorrectPoints does that.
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
    // Counted apart because the two kinds of bad line end in different exit codes.
    int badLines = 0;
    int notFinite = 0;
    int lineNumber = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        // Counted before the line is looked at, so blank and comment lines count too and the
        // number reported is the line's place in the input.
        ++lineNumber;
        InputPoint point;
        // Inside this switch, continue goes on to the next input line, while break leaves just the
        // switch and lets the point through to the correction below.
        switch (ParsePointLine(line, point)) {
            case LineKind::kSkip:
                continue;
            case LineKind::kBad:
                std::fprintf(stderr, "kovra-comp: line %d: cannot read a point from \"%s\"\n",
                             lineNumber, line.c_str());
                ++badLines;
                continue;
            case LineKind::kNotFinite:
                std::fprintf(stderr,
                             "kovra-comp: line %d: a point needs finite numbers, not \"%s\"\n",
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
                // With one object as input and output, the method finds x itself where the second
                // drive position would travel; that is how s defaults to x in this direction.
                WritePoint(in, nullptr);
            }
        } else {
            // Two objects are needed in this direction, as method 13 returns a value through each.
            // Without a fourth number out starts with the point's own x, which gives s its
            // default.
            CPoint3 out(point.hasSecond ? point.second : point.x, point.y, point.z);
            method.CompensateToCMM(options.probe, &in, &out);
            // This must follow the call: for method 13 in.x has by then been overwritten with the
            // second drive position. The x that was read remains in point.x.
            WritePoint(out, ReturnsSecondDrive(options.method) ? &in.x : nullptr);
        }
        // Output to a pipe is buffered in blocks, so without the flush a program that sends one
        // point and waits for its answer would wait forever.
        std::fflush(stdout);
    }
    // A number that is not finite outranks unreadable lines: five unreadable lines and one with
    // nan give kExitUsage, not kExitBadInput.
    if (notFinite > 0) return kExitUsage;
    return badLines > 0 ? kExitBadInput : kExitOk;
}

// The debug log's lines from byte offset on, without their line ends. The
// log is still open: its text ends where its reserved zeros begin.
std::vector<std::string> LogLinesFrom(const std::string& path, std::size_t offset) {
    std::vector<std::string> lines;
    const std::string text = platform::ReadLogText(Utf8ToWide(path).c_str());
    // An offset at or past the end gives no lines; past the end, substr would throw. For the text
    // "old\r\nnew\r\n" an offset of 5 yields the single line "new".
    std::istringstream file(offset < text.size() ? text.substr(offset) : std::string());
    std::string line;
    while (std::getline(file, line)) {
        // getline removes just the line feed, so the carriage return of a CR LF line end is taken
        // off here.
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
        // mkstemp replaces the six X in the string itself and creates the file, so pattern must be
        // writable and holds the real name afterwards.
        const int fd = mkstemp(pattern.data());
        // If no file could be created path_ stays empty, which main treats as having no log.
        if (fd >= 0) {
            // Only the name is needed, as the log is opened by its path later.
            close(fd);
            path_ = pattern;
        }
    }
    ~ScratchLog() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    // Not copyable, because the destructor of each copy would remove the same path.
    ScratchLog(const ScratchLog&) = delete;
    ScratchLog& operator=(const ScratchLog&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The name the method opened, for the report and the plot's title.
std::string DataFileName(const Options& options) {
    // A method with a fixed file ignores --file, so the fixed name is looked at first: method 14
    // gives "comp.dat" whatever the option says. An empty result means that the method has no data
    // file or is unknown; the report then omits its line and the plot's title says "no data file".
    const VolcompMethodEntry* entry = FindVolcompMethod(options.method);
    if (entry == nullptr) return {};
    if (entry->fixedFile != nullptr) return WideToUtf8(entry->fixedFile);
    return entry->takesSettingFile ? WideToUtf8(options.file) : std::string();
}

}  // namespace

// The steps depend on their order: paths are made absolute, then the folder changes, then the host
// and the log are set up, and only then is the method loaded. At the end the method is closed
// before the log and the host that it was working with.
int main(int argc, char** argv) {
    Options options = DriverDefaults();
    if (const std::optional<int> status = ParseOptions(argc, argv, options)) return *status;

    // Names on the command line are the caller's; they are made absolute
    // before the run moves into the driver's folder.
    std::error_code error;
    std::string logPath;
    if (!options.log.empty()) logPath = std::filesystem::absolute(options.log, error).string();
    if (options.plot) {
        options.plotRequest.path =
            std::filesystem::absolute(options.plotRequest.path, error).string();
    }
    // Relative data file names are resolved against the current folder, so this has to happen
    // before the method is loaded.
    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
        std::fprintf(stderr, "kovra-comp: --dir %s: %s\n", options.dir.c_str(),
                     std::strerror(errno));
        return kExitUsage;
    }

    // Painting text needs the GUI side of Qt; no display is needed.
    std::unique_ptr<QGuiApplication> gui;
    // Qt's GUI side is started for a plot alone; the other uses of the tool run without it.
    if (options.plot) {
        if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
            // The last argument, 0, keeps a QT_QPA_PLATFORM that the user has already set.
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        }
        // QGuiApplication keeps references to argc and argv and does not copy them, so they are
        // static and outlive it.
        static int guiArgc = 1;
        static char guiName[] = "kovra-comp";
        static char* guiArgv[] = {guiName, nullptr};
        gui = std::make_unique<QGuiApplication>(guiArgc, guiArgv);
    }

    // Owns the machine and part program whose pointers are passed to InitializeVolcomp, so it must
    // live until CloseVolcomp has returned.
    HostSession host(options.rotabPresent, options.rotabFlag2);
    if (!host.Ready()) {
        std::fprintf(stderr, "kovra-comp: the host stand-in could not be started\n");
        return kExitNotLoaded;
    }
    ScratchLog scratch;
    // --inspect has to have a log to quote from; a file named with --log takes precedence over the
    // temporary one.
    if (options.inspect && logPath.empty()) logPath = scratch.Path();
    // An empty path means that no log is wanted, and && then skips the opening. OpenLogFile
    // returns 0 when it fails.
    if (!logPath.empty() && debug.OpenLogFile(Utf8ToWide(logPath).c_str(), nullptr, nullptr) == 0) {
        std::fprintf(stderr, "kovra-comp: --log %s: cannot create the file\n", logPath.c_str());
        return kExitUsage;
    }
    // OpenLogFile adds ".txt" to a name without an extension.
    if (!logPath.empty()) logPath = WideToUtf8(debug.LogFileName());
    // The length of the text present before the load. LogLinesFrom starts there, so the report
    // quotes the load's own lines and not what the log held earlier.
    const std::size_t logStart =
        logPath.empty() ? 0 : platform::ReadLogText(Utf8ToWide(logPath).c_str()).size();

    // Called after the log is open and measured, so that what the load writes falls behind
    // logStart. A null result means that nothing loaded; the run still goes on, so that --inspect
    // can report the failure.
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
        // ReadStopsOf takes a reference, so it can be asked only of a method that loaded;
        // otherwise the list stays empty.
        if (method != nullptr) report.stops = ReadStopsOf(*method, options.method);
        // Taken and not written, so the load's messages appear inside the report on standard
        // output and not on standard error.
        report.hostMessages = host.TakeMessages();
        report.logLines = LogLinesFrom(logPath, logStart);
        WriteInspection(stdout, report);
        // The driver takes such a file as it is; the check does not.
        for (const ReadStop& stop : report.stops) {
            if (stop.whole) continue;
            std::fprintf(stderr, "kovra-comp: %s\n", DescribeStop(stop).c_str());
            // Only the status changes: the remaining stops are still named, and a plot that was
            // asked for is still painted.
            status = kExitNotLoaded;
        }
    } else {
        // Written before any point is corrected, so the messages of the load come ahead of
        // complaints about input lines.
        host.ReportMessages(stderr);
    }

    if (method == nullptr) {
        std::fprintf(stderr, "kovra-comp: compensation method %d did not load\n", options.method);
        status = kExitNotLoaded;
    } else if (options.plot) {
        // A copy, to which the title is added; for method 14 it reads "comp.dat — method 14, QNW
        // grid map".
        PlotRequest request = options.plotRequest;
        const std::string file = DataFileName(options);
        request.title = (file.empty() ? std::string("no data file") : file) + " \u2014 method " +
                        std::to_string(options.method) + ", " + MethodTitle(options.method);
        // The offset goes along because methods 11, 12 and 13 return points in its frame, and it
        // has to be added back to get the correction alone.
        const PlotResult plot =
            PlotCorrection(*method, options.method, options.offset, options.probe, request);
        if (plot.ok) {
            // Success leaves status as it is, so a data file that --inspect found not read whole
            // still ends the run with kExitNotLoaded.
            std::printf("kovra-comp: %s\n", plot.summary.c_str());
        } else {
            std::fprintf(stderr, "kovra-comp: --plot: %s\n", plot.error.c_str());
            status = kExitNotLoaded;
        }
    } else if (!options.inspect) {
        // Reached only without --inspect and --plot, so standard input is left unread in those
        // modes and the assignment cannot hide a status set by the inspection.
        status = CorrectPoints(*method, options);
    }
    if (method != nullptr) {
        CloseVolcomp(method);
        // Writes what was recorded since the report after the load, which takes in messages from
        // the corrections as well as from the closing.
        if (!options.inspect) host.ReportMessages(stderr);
    }
    // Closed after the method, so that anything logged while it unloads still reaches the file.
    if (!logPath.empty()) debug.CloseLogFile();
    return status;
}
