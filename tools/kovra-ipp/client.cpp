/*
 * Sends a command program to a server over TCP, one line at a time, and prints what comes back.
 * RunClient reads the options, opens the program and hands it to RunProgram, which sends a line
 * through Connection and waits for its transaction to end before sending the next. Replies to
 * measuring commands also go to Fitter, which collects points between marks in the program and
 * prints a fit when a feature closes. Both write to the same stream, so fits appear in order among
 * the received lines. The worst severity in a transaction decides whether the run goes on.
 */
#include "tools/kovra-ipp/client.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "measure/results.h"
#include "outside/qmxhost/fit.h"
#include "tools/common/command_line.h"

namespace kovra_ipp {
namespace {

// Milliseconds allowed for connecting, and again for the wait in Send.
constexpr int kConnectTimeoutMs = 5000;
// Slice of a wait, so an overall timeout is honoured.
constexpr int kWaitSliceMs = 100;

// Digits only, so a sign or a space is refused. The limit of 9 digits keeps the sum within an int:
// 999999999 is below 2147483647. "80" builds up as 8, then 8 * 10 + 0. On a false result value may
// hold the digits read so far.
bool ReadInt(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Refusals of a line's tag come only on E0000, with no "%" for the tag.
bool TagRefusal(const std::string& line) {
    // rfind with position 0 tests for a prefix. These refusals have severity 2 or 3, so RunProgram
    // counts each of them as a failure as well as the end of the transaction.
    return line.rfind("E0000 ! Error(2, 0001,", 0) == 0 ||
           line.rfind("E0000 ! Error(2, 0002,", 0) == 0 ||
           line.rfind("E0000 ! Error(3, 0008,", 0) == 0;
}

// A blocking connection that works without a Qt event loop: progress is made inside the socket's
// waitFor calls. Open has to succeed before Send and ReadUntil are used. The output stream is held
// by reference and has to outlive the object.
class Connection {
public:
    explicit Connection(std::ostream& out) : out_(out) {}

    bool Open(const ClientOptions& o, std::string& error) {
        // The cast would wrap a port outside 16 bits; ReadClientOptions lets through only 1 to
        // 65535 from the command line.
        socket_.connectToHost(QString::fromStdString(o.host), static_cast<quint16>(o.port));
        if (!socket_.waitForConnected(kConnectTimeoutMs)) {
            error = "cannot connect to " + o.host + ":" + std::to_string(o.port) + ": " +
                    socket_.errorString().toStdString();
            return false;
        }
        // Turns off the delay that TCP may add to collect small packets. Commands are short and
        // each waits for its answer, so that delay would slow every transaction.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }

    bool Send(const std::string& line) {
        // Callers pass the line without an ending; a CR left on it would be sent twice.
        const std::string bytes = line + "\r\n";
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        // waitForBytesWritten also returns false when nothing is left to write, so an empty buffer
        // counts as sent. True means that the bytes left this buffer, not that the server has read
        // them.
        return socket_.waitForBytesWritten(kConnectTimeoutMs) || socket_.bytesToWrite() == 0;
    }

    // Reads lines until done(line) holds; prints each. False when the
    // connection ends or timeoutMs (-1: none) passes first.
    template <typename Done>
    bool ReadUntil(int timeoutMs, Done&& done, int& worstSeverity) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // Complete lines already received are handled before the clock is looked at, so an
            // answer that is here counts even when the time is up. Half a line stays in the socket
            // until the rest arrives.
            while (socket_.canReadLine()) {
                std::string line = socket_.readLine().toStdString();
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                    line.pop_back();
                }
                // endl flushes, so someone watching through a pipe sees each line while the client
                // waits for the next.
                out_ << line << std::endl;
                // Done before the test of done, so that a refusal which ends the transaction still
                // counts. The value only rises; the caller sets the start.
                worstSeverity = std::max(worstSeverity, ErrorSeverity(line));
                if (done(line)) return true;
            }
            // A negative timeout never ends the loop here; then only done or a lost connection
            // does.
            if (timeoutMs >= 0 && clock.elapsed() >= timeoutMs) return false;
            // The wait also returns false when its slice merely runs out, so the socket's state is
            // what tells a quiet server from a closed connection.
            if (!socket_.waitForReadyRead(kWaitSliceMs) &&
                socket_.state() != QAbstractSocket::ConnectedState) {
                return false;
            }
        }
    }

private:
    std::ostream& out_;
    QTcpSocket socket_;
};

// Six decimals, as the host prints its fits, whatever the locale.
std::string FormatFixed(double value) {
    // Room for the largest double in fixed form: a sign, 309 digits, the point and 6 decimals make
    // 317 characters.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

// The numbers inside name( ... ) of line, or none.
std::vector<double> Item(const std::string& line, const std::string& name) {
    // An item that is absent and one that does not parse both give an empty list, so callers check
    // the size they expect. "IJK(0, 0, 1)" gives three values.
    std::vector<double> values;
    std::size_t at = 0;
    for (;;) {
        // Searching for the name with its bracket can also hit the tail of a longer name: "X(" is
        // found in "MAX(", where the character before it is "A", and the search moves on by one.
        at = line.find(name + "(", at);
        if (at == std::string::npos) return values;
        // A whole item name: the start of the data or after ", ".
        if (at >= 2 && (line[at - 1] == ' ' || line[at - 1] == '(')) break;
        ++at;
    }
    // Points just past the opening bracket. The text belongs to line, which is not changed while p
    // is in use.
    const char* p = line.c_str() + at + name.size() + 1;
    for (;;) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // strtod leaves end at p when it finds no number, as in "X()" or after a trailing comma.
        // Values already read are dropped, so a damaged item never yields half a result.
        if (end == p) return {};
        values.push_back(v);
        p = end;
        while (*p == ' ') ++p;
        if (*p == ')') return values;
        if (*p != ',') return {};
        ++p;
    }
}

// The features a program marks for fitting, and their points.
class Fitter {
public:
    explicit Fitter(std::ostream& out) : out_(out) {}
    // A "#fit ..." line; false when it does not read.
    bool Directive(const std::string& line) {
        // Any mark closes the feature before it, even a mark that then turns out not to read.
        Finish();
        const std::string kind = line.substr(4);
        // "#fit sphere" leaves " sphere" here, and the name is taken from its second character.
        // Only names that KindFromName accepts are stored, which is why Finish may dereference its
        // result unchecked.
        if (kind.size() > 1 && kind[0] == ' ' && measure::KindFromName(kind.substr(1))) {
            kind_ = kind.substr(1);
            return true;
        }
        // Finish has already cleared the kind, so "#fit end" has nothing more to do than be
        // accepted.
        return kind == " end";
    }
    void Reply(const std::string& line) {
        double p[3];
        // Outside a feature, or without --fit, kind_ is empty and replies are ignored. Replies
        // without a full X, Y and Z are passed over in silence.
        if (!kind_.empty() && SurfacePoint(line, p)) points_.emplace_back(p[0], p[1], p[2]);
    }
    void Finish() {
        // Sphere and plane go through the qmxhost fits and have their own output form; the
        // remaining kinds go through the measure library. An empty kind prints nothing, so calling
        // Finish with no open feature is harmless.
        if (kind_ == "sphere") {
            const qmxhost::SphereFit f = qmxhost::FitSphere(points_);
            if (f.ok) {
                out_ << "fit sphere centre " << FormatFixed(f.centre.x) << " "
                     << FormatFixed(f.centre.y) << " " << FormatFixed(f.centre.z) << " radius "
                     << FormatFixed(f.radius) << " rms " << FormatFixed(f.rms) << " count "
                     << f.count << std::endl;
            } else {
                out_ << "fit sphere failed \"" << f.error << "\" count " << points_.size()
                     << std::endl;
            }
        } else if (kind_ != "plane" && !kind_.empty()) {
            // Every other kind in the measurement library's line, the
            // surface points taken as they are.
            const measure::Kind kind = *measure::KindFromName(kind_);
            // The two libraries have different point types, so the points are copied over one by
            // one.
            std::vector<measure::Vector3> points;
            points.reserve(points_.size());
            for (const CPoint3& p : points_) points.emplace_back(p.x, p.y, p.z);
            out_ << "fit " << measure::ResultLine(measure::FitPoints(kind, points)) << std::endl;
        } else if (kind_ == "plane") {
            const qmxhost::PlaneFit f = qmxhost::FitPlane(points_);
            if (f.ok) {
                out_ << "fit plane point " << FormatFixed(f.point.x) << " "
                     << FormatFixed(f.point.y) << " " << FormatFixed(f.point.z) << " normal "
                     << FormatFixed(f.normal.x) << " " << FormatFixed(f.normal.y) << " "
                     << FormatFixed(f.normal.z) << " rms " << FormatFixed(f.rms) << " count "
                     << f.count << std::endl;
            } else {
                out_ << "fit plane failed \"" << f.error << "\" count " << points_.size()
                     << std::endl;
            }
        }
        // Cleared whether or not the fit succeeded, so points never carry over into the next
        // feature and a second Finish prints nothing.
        kind_.clear();
        points_.clear();
    }

private:
    std::ostream& out_;
    std::string kind_;
    std::vector<CPoint3> points_;
};

}  // namespace

// A data line has a tag of 5 characters and then " # ". The ball's centre is moved back along IJK
// by ER: Z(5), IJK(0, 0, 1) and ER(2) give z = 5 - 2 * 1 = 3. point is left alone when the result
// is false.
bool SurfacePoint(const std::string& line, double point[3]) {
    if (line.size() < 8 || line.compare(5, 3, " # ") != 0) return false;
    const std::vector<double> x = Item(line, "X"), y = Item(line, "Y"), z = Item(line, "Z");
    if (x.size() != 1 || y.size() != 1 || z.size() != 1) return false;
    point[0] = x[0];
    point[1] = y[0];
    point[2] = z[0];
    const std::vector<double> ijk = Item(line, "IJK"), er = Item(line, "ER");
    // Without both items in the expected size the centre is returned as it is, and the result is
    // still true.
    if (ijk.size() == 3 && er.size() == 1) {
        for (int i = 0; i < 3; ++i) point[i] -= er[0] * ijk[i];
    }
    return true;
}

// Reads the digit right after the mark: in "00004 ! Error(2, ..." the mark fills positions 5 to 13
// and the severity is at 14. Lines that are no error give -1, which is below every severity and so
// never raises a maximum.
int ErrorSeverity(const std::string& line) {
    const std::string mark = " ! Error(";
    if (line.size() < 5 + mark.size() + 1 || line.compare(5, mark.size(), mark) != 0) return -1;
    const char c = line[5 + mark.size()];
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// Returns the status to exit with, or nothing when the program should run. Options that were not
// given keep the values the caller passed in, except keepGoing and fit, which are always set.
std::optional<int> ReadClientOptions(const QStringList& arguments, ClientOptions& options,
                                     std::ostream& out, std::ostream& err) {
    cli::CommandLine line(
        QStringLiteral("kovra-ipp"),
        QStringLiteral(
            "Sends an I++ DME command program to a server one transaction at a time and\n"
            "prints every line received. The program holds one tagged command a line\n"
            "(\"00001 StartSession()\"); blank lines and lines starting with '#' are skipped.\n"
            "Each command is sent once the previous one has ended (its '%', or the refusal\n"
            "of its tag). FILE '-' reads the program from standard input.\n"
            "\n"
            "With --fit, a line '#fit KIND' starts a feature of that kind (point, line,\n"
            "plane, circle, sphere, cylinder or cone), '#fit end' or the next mark ends it;\n"
            "its points are the PtMeas replies' surface points (the ball centre less ER\n"
            "along IJK). A sphere and a plane print as they always have (fit sphere\n"
            "centre X Y Z radius R rms E count N; fit plane point X Y Z normal I J K rms E\n"
            "count N); the other kinds as kovra-fit prints them, after 'fit '."));
    const QCommandLineOption host(QStringLiteral("host"),
                                  QStringLiteral("The server (default 127.0.0.1)."),
                                  QStringLiteral("H"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Its port, 1 to 65535 (default 1294)."),
                                  QStringLiteral("P"));
    const QCommandLineOption keepGoing(
        QStringLiteral("keep-going"),
        QStringLiteral("Go on after an error of severity 2 or more; the exit status is still 1 "
                       "when any command failed."));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("Give up when one transaction takes longer (default: wait; a PtMeas "
                       "waits for the operator)."),
        QStringLiteral("MS"));
    const QCommandLineOption linger(
        QStringLiteral("linger"),
        QStringLiteral("After the last command, keep printing lines (events, daemon reports) "
                       "for MS."),
        QStringLiteral("MS"));
    const QCommandLineOption fit(QStringLiteral("fit"),
                                 QStringLiteral("Fit the features the program marks."));
    for (const QCommandLineOption& option : {host, port, keepGoing, timeout, linger, fit}) {
        line.AddOption(option);
    }
    line.AddPositional(QStringLiteral("FILE"), QStringLiteral("The command program, or '-'."),
                       QStringLiteral("FILE|-"));
    line.SetExitStatuses({
        {QString::number(kExitServerError),
         QStringLiteral("The server sent an error line of severity 2 or more (the client "
                        "stops after that transaction, or with --keep-going at the end).")},
        {QString::number(kExitConnection),
         QStringLiteral("No connection, the connection closed, or a transaction timed out.")},
    });
    line.SetSuccess(QStringLiteral("Every command ended without an error of severity 2 or more."));
    if (const std::optional<int> status = line.Parse(arguments, out, err)) return status;
    const QCommandLineParser& parser = line.Parser();
    if (parser.isSet(host)) options.host = parser.value(host).toStdString();
    // ReadInt writes straight into options.port, so the range is tested afterwards; a refused port
    // ends the call and is not used.
    if (parser.isSet(port) && (!ReadInt(parser.value(port).toStdString(), options.port) ||
                               options.port < 1 || options.port > 65535)) {
        return line.Fail(QStringLiteral("--port takes a number from 1 to 65535"), err);
    }
    options.keepGoing = parser.isSet(keepGoing);
    options.fit = parser.isSet(fit);
    // Pointers let the loop tell by address which option it is at, and so which field receives the
    // number.
    for (const QCommandLineOption* option : {&timeout, &linger}) {
        if (!parser.isSet(*option)) continue;
        int ms = 0;
        if (!ReadInt(parser.value(*option).toStdString(), ms)) {
            return line.Fail("--" + option->names().front() + " takes milliseconds, 0 or more",
                             err);
        }
        (option == &timeout ? options.timeoutMs : options.lingerMs) = ms;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) return line.Fail(QStringLiteral("no program given"), err);
    if (positional.size() > 1) {
        return line.Fail(QStringLiteral("only one program, not ") + positional[1], err);
    }
    options.program = positional.front().toLocal8Bit().toStdString();
    return std::nullopt;
}

// Returns the exit status. Blank and skipped lines still count in lineNumber, so messages match
// the line in the program file.
int RunProgram(const ClientOptions& options, std::istream& in, std::ostream& out,
               std::ostream& err) {
    Connection connection(out);
    std::string error;
    if (!connection.Open(options, error)) {
        err << "kovra-ipp: " << error << "\n";
        return kExitConnection;
    }
    Fitter fitter(out);
    int lineNumber = 0;
    bool failed = false;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        // Programs with Windows line ends leave a CR that getline keeps; Send adds its own.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Has to come before the skip of "#" lines, which would otherwise swallow the marks.
        // Without --fit they are skipped there like other comments.
        if (options.fit && line.rfind("#fit", 0) == 0) {
            if (!fitter.Directive(line)) {
                err << "kovra-ipp: line " << lineNumber << ": '" << line
                    << "' is not #fit KIND (point, line, plane, circle, sphere, cylinder, "
                       "cone) or #fit end\n";
                return kExitUsage;
            }
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        // The first 5 characters are the tag. "00001 StartSession()" is complete when the line
        // "00001 %" arrives.
        const std::string tag = line.substr(0, 5);
        if (!connection.Send(line)) {
            err << "kovra-ipp: the server closed the connection\n";
            return kExitConnection;
        }
        // A line whose tag the server refuses ends with the refusal.
        const std::string complete = tag + " %";
        const bool measures = line.find(" PtMeas(") != std::string::npos;
        int severity = -1;
        const bool ended = connection.ReadUntil(
            options.timeoutMs,
            [&](const std::string& got) {
                // Lines with another tag that arrive meanwhile are printed but not fitted. They do
                // count towards severity, as ReadUntil looks at each line it prints.
                if (measures && got.compare(0, 5, tag) == 0) fitter.Reply(got);
                return got == complete || TagRefusal(got);
            },
            severity);
        if (!ended) {
            err << "kovra-ipp: line " << lineNumber << ": no end of the transaction "
                << (options.timeoutMs >= 0 ? "in time" : "before the connection closed") << "\n";
            return kExitConnection;
        }
        if (severity >= 2) {
            err << "kovra-ipp: line " << lineNumber << ": the server reported an error\n";
            // A script must tell a run with errors from a clean one, going
            // on or not.
            failed = true;
            // Stops after the failed transaction has ended, before another line is sent.
            if (!options.keepGoing) return kExitServerError;
        }
    }
    // Closes a feature that is still open when the program ends without "#fit end".
    fitter.Finish();
    if (options.lingerMs > 0) {
        // The predicate never holds, so this runs until the time is up or the connection ends. The
        // severity is a separate variable: errors that arrive now are printed but do not change
        // the exit status.
        int severity = -1;
        connection.ReadUntil(
            options.lingerMs, [](const std::string&) { return false; }, severity);
    }
    return failed ? kExitServerError : kExitOk;
}

// Ties the steps together: options first, then the source of the program, then the run. No
// connection is made until the program could be opened.
int RunClient(int argc, char** argv, std::ostream& out, std::ostream& err) {
    ClientOptions options;
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<int> status = ReadClientOptions(arguments, options, out, err)) {
        return *status;
    }
    if (options.program == "-") return RunProgram(options, std::cin, out, err);
    std::error_code ignored;
    std::ifstream file;
    // On some platforms a stream opens a directory without complaint and fails only on reading,
    // which would look like an empty program. If the check itself fails it gives false, and open
    // decides.
    if (!std::filesystem::is_directory(options.program, ignored)) file.open(options.program);
    if (!file.is_open()) {
        err << "kovra-ipp: cannot open " << options.program << "\n";
        return kExitUsage;
    }
    return RunProgram(options, file, out, err);
}

}  // namespace kovra_ipp
