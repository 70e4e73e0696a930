/*
 * Runs the server program from command line to exit status. The options are read and checked
 * before anything starts, then come the log, the site's tool names, the signal handlers, the Qt
 * application and the driver. An inner block ties the driver's bridge, the optional virtual
 * operator, the engine and the TCP server together: the engine asks the machine and sends through
 * the server, while bridge and server call back into the engine. Qt's event loop then runs until a
 * timer sees the flag that the signal handler sets. The block's objects go before the driver is
 * closed.
 */
#include "outside/ippd/program.h"

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "outside/ippd/arm_bridge.h"
#include "outside/ippd/engine.h"
#include "outside/ippd/engine_state.h"
#include "outside/ippd/server.h"
#include "outside/ippd/server_log.h"
#include "outside/ippd/virtual_operator.h"
#include "outside/qmxhost/driver_library.h"
#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/host_start.h"
#include "outside/qmxhost/runtime_folder.h"
#include "tools/common/command_line.h"

namespace ippd {
namespace {

// The one thing the signal handler and the event loop share: 0 until a stop signal comes, then its
// number.
std::atomic<int> stopSignal{0};

// A handler may interrupt the program anywhere, inside Qt or the allocator too, so it does nothing
// but store; the poll timer in RunServer does the quitting.
extern "C" void OnStopSignal(int signal) {
    stopSignal.store(signal);
}

// How often the event loop looks for a stop signal.
constexpr int kSignalPollMs = 50;
// Where the probe rests when the virtual operator starts: above the
// machine's origin, inside any sane volume.
constexpr Vec3 kRestPosition{0.0, 0.0, 100.0};

// Joined to the data folder in RunServer, which loads it at the start and rewrites it whenever the
// engine reports a change.
const char* const kStateFile = "ippd-state.txt";

// Its entries go ahead of those given with --tool; a file that does not parse ends the program
// with kExitUsage.
const char* const kToolsFile = "ippd-tools.txt";

// The whole text has to be one finite number: "0.5" passes, while "0.5mm", " 1", "+1", "inf" and
// an empty text fail. The decimal mark is a point whatever the locale. On failure value may
// already be changed ("0.5mm" leaves 0.5), so callers must not use it then.
bool ReadNumber(const std::string& text, double& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
           std::isfinite(value);
}

// Takes the bytes as UTF-8, the encoding toStdString gives back.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString Description() {
    return QStringLiteral(
        "Serves the KOVRA arm over I++ DME 1.4 to one metrology client at a time: loads\n"
        "the driver as the host does, starts it and listens. Once listening it prints\n"
        "one line, 'listening on ADDR:PORT', on standard output. SIGINT or SIGTERM ends\n"
        "the session, closes the driver and exits.\n"
        "\n"
        "Connects, refusals, drops and their reasons, protocol errors and sessions are\n"
        "logged on standard error and in the --log file. The protocol has no\n"
        "authentication: whoever reaches the port can drive the arm, so the server\n"
        "warns when it listens on an address other than loopback.");
}

// The names declared here have to match those ReadServerOptions asks for: the parser answers an
// undeclared name with an empty value and "not set", so a mismatch would make an option silently
// ineffective.
void Describe(cli::CommandLine& line) {
    // A value name makes the option take a value; without one it is a plain switch, such as quiet.
    const auto option = [&](const char* name, const char* text, const char* value = nullptr) {
        line.AddOption(
            value != nullptr
                ? QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(text),
                                     QString::fromLatin1(value))
                : QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(text)));
    };
    option("listen",
           "Address and port: ADDR:PORT, localhost:PORT or [IPv6]:PORT (default "
           "127.0.0.1:1294; port 0 takes a free one).",
           "ADDR:PORT");
    option("virtual-operator",
           "A virtual operator answers PtMeas, follows GoTo and confirms tool changes (the "
           "virtual arm in queue mode, set by default).");
    option("operator-noise", "The virtual operator's hits scatter within MM.", "MM");
    option("driver", "The driver library (default: libkovra.so beside kovra-ippd).", "PATH");
    option("arm-mode", "The virtual arm: queue, replay or disconnected.", "MODE");
    option("arm-session", "Replay this recorded session (mode replay).", "FILE");
    option("data-dir",
           "The host's data folder: the probe files, the server's state and the site's tool "
           "names.",
           "DIR");
    option("units",
           "The host's part-program units, mm or inch (default mm); the protocol always "
           "speaks millimetres.",
           "UNITS");
    option("tool",
           "The site's name for one of the arm's probes, which EnumTools then lists instead of "
           "its BallNmm name; PROBE is that name or the probe's number in the arm's table. "
           "Repeatable; added to those of ippd-tools.txt.",
           "NAME=PROBE");
    option("log", "Log also to FILE, appended, each line with its time (UTC).", "FILE");
    option("quiet", "Log only errors and warnings.");
    option("idle-timeout",
           "End the session of a client that has sent nothing for SECONDS (default: never).",
           "SECONDS");
    line.SetFiles({
        {QString::fromLatin1(kStateFile),
         QStringLiteral("In the data folder: the active tool, the coordinate system, the "
                        "transformations and the tools' Act values, kept across sessions and "
                        "restarts. A file that does not read is named with its line, and the "
                        "server starts from the defaults.")},
        {QString::fromLatin1(kToolsFile),
         QStringLiteral("In the data folder, optional: NAME=PROBE lines, the site's names for "
                        "the arm's probes, as --tool gives them.")},
        {QStringLiteral("debug.txt"), Q(qmxhost::DebugLogPlace())},
    });
    line.SetEnvironment({
        {QStringLiteral("KOVRA_REGISTRY_MACHINE, KOVRA_REGISTRY_USER"),
         QStringLiteral("The registry store's files (see the top-level README).")},
    });
    line.SetExitStatuses({
        {QString::number(kExitCannotListen), QStringLiteral("It cannot listen.")},
        {QString::number(kExitNoDriver), QStringLiteral("The driver could not be loaded.")},
    });
    line.SetSuccess(QStringLiteral("Stopped by SIGINT or SIGTERM."));
}

// Reads the data folder's tools file, if there is one, ahead of --tool.
bool ReadToolsFile(const std::filesystem::path& file, std::vector<SiteTool>& tools,
                   std::string& why) {
    // With an error code exists does not throw; a check that fails reads as no file.
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return true;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A file that exists but does not open leaves the fail bit without the end bit and stops here.
    // An empty file passes: inserting nothing marks text as failed, not in, and text.str() is then
    // empty.
    if (!in.good() && !in.eof()) {
        why = file.string() + ": cannot be read";
        return false;
    }
    // Parsed into a list of its own, so that a bad file leaves tools as it was.
    std::vector<SiteTool> read;
    if (!ReadSiteTools(text.str(), read, why)) {
        why = file.string() + ": " + why;
        return false;
    }
    tools.insert(tools.begin(), read.begin(), read.end());
    return true;
}

}  // namespace

// address and port are written at the very end, once both parts have passed, so the caller's
// values survive a false.
bool ReadListenAddress(const std::string& text, std::string& address, int& port) {
    std::string host;
    std::string number;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // The size test comes before the index, since the bracket may be the last character. For
        // "[::1]:1294" close is 4 and text[5] is the colon, which gives host "::1" and number
        // "1294".
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return false;
        }
        host = text.substr(1, close - 1);
        number = text.substr(close + 2);
        if (QHostAddress(Q(host)).protocol() != QAbstractSocket::IPv6Protocol) return false;
    } else {
        const std::size_t colon = text.rfind(':');
        // A colon at position 0 means an empty host, as in ":1294"; listening everywhere has to be
        // asked for by address.
        if (colon == std::string::npos || colon == 0) return false;
        host = text.substr(0, colon);
        number = text.substr(colon + 1);
        // QHostAddress parses numeric addresses and looks up no names, so localhost is replaced by
        // hand and other host names are refused.
        if (host == "localhost") host = "127.0.0.1";
        if (QHostAddress(Q(host)).isNull()) return false;
    }
    int value = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The end test refuses "80x", the error test a number too big for int, and the range test "-1"
    // and "65536", which both convert.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
        value < 0 || value > 65535) {
        return false;
    }
    address = host;
    port = value;
    return true;
}

// Options are filled in as they are checked, so after a returned status they may be half written;
// RunServer then ends without using them.
std::optional<int> ReadServerOptions(const QStringList& arguments, ServerOptions& options,
                                     std::ostream& out, std::ostream& err) {
    cli::CommandLine line(QStringLiteral("kovra-ippd"), Description());
    Describe(line);
    if (const std::optional<int> status = line.Parse(arguments, out, err)) return status;
    const QCommandLineParser& parser = line.Parser();
    // An option that was not given reads as an empty text, which the string fields of
    // ServerOptions take to mean the default.
    const auto value = [&](const char* name) { return parser.value(QString::fromLatin1(name)); };
    const auto isSet = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    const auto fail = [&](const QString& problem) { return line.Fail(problem, err); };
    if (!parser.positionalArguments().isEmpty()) {
        return fail(QStringLiteral("takes no arguments, only options"));
    }
    // Without --listen nothing is parsed and the defaults in ServerOptions stand.
    if (isSet("listen") && !ReadListenAddress(value("listen").toStdString(), options.listenAddress,
                                              options.listenPort)) {
        return fail(
            QStringLiteral("--listen takes ADDR:PORT, localhost:PORT or [IPv6]:PORT (port 0 to "
                           "65535), not ") +
            value("listen"));
    }
    options.virtualOperator = isSet("virtual-operator");
    if (isSet("operator-noise") &&
        (!ReadNumber(value("operator-noise").toStdString(), options.operatorNoise) ||
         options.operatorNoise < 0.0)) {
        return fail(QStringLiteral("--operator-noise takes a distance of 0 mm or more"));
    }
    options.driverPath = value("driver").toStdString();
    options.armMode = value("arm-mode").toStdString();
    // Checked only when given, so that an empty armMode keeps meaning "not chosen"; the check on
    // --virtual-operator and RunServer rely on that.
    if (isSet("arm-mode") && options.armMode != "queue" && options.armMode != "replay" &&
        options.armMode != "disconnected") {
        return fail(QStringLiteral("--arm-mode takes queue, replay or disconnected"));
    }
    options.armSession = value("arm-session").toStdString();
    options.dataDir = value("data-dir").toStdString();
    options.units = value("units").toStdString();
    if (isSet("units") && options.units != "mm" && options.units != "inch") {
        return fail(QStringLiteral("--units takes mm or inch"));
    }
    // Repeated options come in command-line order. The test for '=' also refuses a value in which
    // ReadSiteTools finds no fault but which names no pair.
    for (const QString& tool : parser.values(QStringLiteral("tool"))) {
        std::string why;
        if (!ReadSiteTools(tool.toStdString(), options.tools, why) ||
            !tool.contains(QLatin1Char('='))) {
            return fail(QStringLiteral("--tool takes NAME=PROBE, not ") + tool);
        }
    }
    options.logFile = value("log").toStdString();
    options.quiet = isSet("quiet");
    // The upper limit keeps Server::SetIdleTimeout within an int: 1e6 s becomes 1,000,000,000 ms,
    // below 2,147,483,647.
    if (isSet("idle-timeout") &&
        (!ReadNumber(value("idle-timeout").toStdString(), options.idleTimeout) ||
         options.idleTimeout <= 0.0 || options.idleTimeout > 1e6)) {
        return fail(QStringLiteral("--idle-timeout takes a number of seconds above 0"));
    }
    // An empty mode passes here because RunServer turns it into queue.
    if (options.virtualOperator && !options.armMode.empty() && options.armMode != "queue") {
        return fail(QStringLiteral("--virtual-operator needs the virtual arm in queue mode"));
    }
    return std::nullopt;
}

int RunServer(int argc, char** argv, std::ostream& out, std::ostream& err) {
    ServerOptions options;
    QStringList arguments;
    // Converted by hand because the options are read before the QApplication exists; --help and
    // usage errors thus end without one.
    for (int i = 0; i < argc; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<int> status = ReadServerOptions(arguments, options, out, err)) {
        return *status;
    }
    const QHostAddress address(Q(options.listenAddress));

    ServerLog log(err, options.quiet);
    if (std::string why; !options.logFile.empty() && !log.OpenFile(options.logFile, why)) {
        err << "kovra-ippd: cannot open the log " << options.logFile << ": " << why << "\n";
        return kExitUsage;
    }
    if (!address.isLoopback()) {
        log.Error("warning: listening on " + options.listenAddress +
                  ", not loopback: anyone who reaches it can drive the arm, since I++ DME has "
                  "no authentication");
    }

    // Has to come before hosting, which takes its copy of armMode in the next statement.
    if (options.virtualOperator && options.armMode.empty()) options.armMode = "queue";
    const qmxhost::HostStart hosting{"kovra-ippd",
                                     {options.armSession, options.armMode, {}, false},
                                     options.dataDir,
                                     options.driverPath};
    // hosting carries --data-dir, so this call stays ahead of the uses of qmxhost::DataDir()
    // below.
    qmxhost::PrepareHost(hosting, err);
    std::vector<SiteTool> siteTools;
    if (std::string why; !ReadToolsFile(qmxhost::DataDir() / kToolsFile, siteTools, why)) {
        log.Error(why);
        return kExitUsage;
    }
    siteTools.insert(siteTools.end(), options.tools.begin(), options.tools.end());

    // Cleared before the handlers are installed; the other way round could erase a signal that had
    // just come. One that arrives while the driver loads stays in the flag until the poll timer
    // looks.
    stopSignal.store(0);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    // Before the application object, which looks for it.
    const qmxhost::PrivateRuntimeFolder runtimeFolder;
    // Qt keeps references to argc and argv; argc is this function's own parameter and so outlives
    // app.
    QApplication app(argc, argv);
    qmxhost::HostSetup setup;
    setup.hostTimer = true;
    // Only inch gives 1.0; mm and an absent --units, which is an empty text, both give 25.4, the
    // millimetres in an inch.
    setup.unitScale = options.units == "inch" ? 1.0 : 25.4;
    qmxhost::DriverLibrary driver;
    if (std::string why; !qmxhost::StartHost(hosting, setup, driver, err, why)) {
        log.Error("cannot load the driver: " + why);
        return kExitNoDriver;
    }
    // Not fatal: the failure is logged and the server goes on.
    if (driver.Exports().initialize() != 0) {
        log.Error("the driver started without a compensation method");
    }

    // From here on failures set status instead of returning, so that EndHost is reached. The block
    // closes before it, which destroys the objects that use the driver's functions while the
    // driver is still there.
    int status = kExitOk;
    {
        ArmBridge bridge(driver.Exports());
        // Declared after bridge, which it wraps, and therefore destroyed before it.
        std::unique_ptr<VirtualOperator> virtualOperator;
        Machine* machine = &bridge;
        if (options.virtualOperator) {
            auto push = reinterpret_cast<PushSample>(driver.Symbol("cms_push_sample"));
            if (push == nullptr) {
                log.Error("--virtual-operator needs the virtual arm (libcms.so)");
                status = kExitUsage;
            } else {
                std::array<int, 6> mapping{};
                driver.Exports().get_axis_point_mapping(mapping.data());
                virtualOperator =
                    std::make_unique<VirtualOperator>(bridge, push, mapping, options.operatorNoise);
                machine = virtualOperator.get();
            }
        }
        // An empty answer means the names fit the arm's probes.
        if (const std::string why = CheckSiteTools(bridge.Probes(), siteTools); !why.empty()) {
            log.Error("tool names: " + why);
            status = kExitUsage;
        }
        Server server;
        server.SetLog(&log);
        server.SetIdleTimeout(options.idleTimeout);
        const auto start = std::chrono::steady_clock::now();
        EngineOptions engineOptions;
        // After a failure the engine is still built, but without site names; the steps that follow
        // run as usual and listening is skipped.
        if (status == kExitOk) engineOptions.siteTools = siteTools;
        // The send callback refers to server, so server is declared first and outlives the engine.
        // The clock counts seconds from start and is steady, so setting the system's time does not
        // disturb the engine's timing.
        Engine engine(
            *machine, [&server](std::string_view line) { server.Send(line); },
            [start] {
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                    .count();
            },
            engineOptions);
        engine.OnNotice([&log](bool error, const std::string& text) {
            if (error) {
                log.Error(text);
            } else {
                log.Info(text);
            }
        });
        const std::filesystem::path stateFile = qmxhost::DataDir() / kStateFile;
        std::string text;
        std::string why;
        // None of the outcomes stops the program. A missing file is passed over in silence; the
        // other failures are logged.
        switch (ReadStateFile(stateFile, text, why)) {
            case StateFileRead::kMissing:
                break;
            case StateFileRead::kUnreadable:
                log.Error(stateFile.string() + ": " + why +
                          ": the state cannot be kept; starting from the defaults");
                break;
            case StateFileRead::kRead:
                if (!engine.LoadState(text, &why)) {
                    log.Error(stateFile.string() + ": " + why + "; starting from the defaults");
                }
                break;
        }
        // Set after LoadState, so that restoring the state cannot write the file back. A failed
        // save is logged and the session goes on.
        engine.OnStateChanged([&] {
            if (std::string failed; !WriteStateFile(stateFile, SaveState(engine), failed)) {
                log.Error("cannot save the state in " + stateFile.string() + ": " + failed);
            }
        });
        bridge.SetEngine(&engine);
        server.SetEngine(&engine);
        // Told after the state is loaded, since that may have restored a tool other than the
        // default, and through machine, so that a virtual operator in front of the bridge hears it
        // too.
        machine->ToolSelected(engine.ActiveTool());
        if (virtualOperator) virtualOperator->PlaceAt(kRestPosition);

        QString listenError;
        // status is tested first, so an earlier failure never opens the port.
        if (status == kExitOk &&
            !server.Listen(address, static_cast<quint16>(options.listenPort), listenError)) {
            log.Error("cannot listen on " + options.listenAddress + ":" +
                      std::to_string(options.listenPort) + ": " + listenError.toStdString());
            status = kExitCannotListen;
        }
        if (status == kExitOk) {
            // Asked back from the server rather than taken from the options, because with port 0
            // the system picks the port.
            const QHostAddress bound = server.Address();
            const std::string host = bound.toString().toStdString();
            // endl flushes, so a program waiting for this line on a pipe gets it at once.
            out << "listening on "
                << (bound.protocol() == QAbstractSocket::IPv6Protocol ? "[" + host + "]" : host)
                << ":" << server.Port() << std::endl;
            QTimer poll;
            // Quitting happens here, on the event loop's own thread, within about 50 ms of the
            // signal. A signal that came before exec is seen at the first timeout.
            QObject::connect(&poll, &QTimer::timeout, [] {
                if (stopSignal.load() != 0) QCoreApplication::quit();
            });
            poll.start(kSignalPollMs);
            QCoreApplication::exec();
        }
        // Done while the engine lives, because dropping a client calls its Disconnected. The
        // server's destructor closes again after the engine is gone, but then finds no client and
        // leaves the engine alone.
        server.Close();
        // The bridge outlives the engine, which was declared later, so its pointer is cleared
        // first.
        bridge.SetEngine(nullptr);
    }
    qmxhost::EndHost(driver);
    return status;
}

}  // namespace ippd
