// The host program.

#include "outside/qmxhost/program.h"

#include <QApplication>
#include <QStatusBar>
#include <QTimer>

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "outside/qmxhost/driver_library.h"
#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/host_preferences.h"
#include "outside/qmxhost/host_start.h"
#include "outside/qmxhost/journal.h"
#include "outside/qmxhost/operator_window.h"
#include "outside/qmxhost/runtime_folder.h"
#include "outside/qmxhost/script.h"
#include "outside/qmxhost/script_runner.h"
#include "outside/qmxhost/stop_signals.h"
#include "platform/format.h"
#include "tools/common/command_line.h"

namespace qmxhost {
namespace {

// The comparison is exact, case included: with the choices mm and inch, "MM" and an empty value
// are both refused.
bool OneOf(const std::string& value, std::initializer_list<const char*> choices) {
    for (const char* choice : choices) {
        if (value == choice) return true;
    }
    return false;
}

// What the virtual arm reads from KOVRA_ARM_SPEED: max, or a finite number
// of 0 or more.
bool IsArmSpeed(const std::string& text) {
    if (text == "max") return true;
    double speed = 0.0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale, skips no leading blanks and stops at the first character it
    // cannot use. For "2x" it yields 2 and leaves stop at the x, which is why stop must equal end.
    const auto [stop, error] = std::from_chars(text.data(), end, speed);
    // The finite test is needed because from_chars also accepts "inf" and "nan". "0" and "0.5"
    // pass, "-1" fails on the last condition.
    return !text.empty() && error == std::errc() && stop == end && std::isfinite(speed) &&
           speed >= 0.0;
}

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

// Runs the script; the exit status. stopped: asked after each command, true
// ends the script there (the operator closed its window, a stop signal came)
// and why, for the message; a script stopped before its end was cut short.
int RunScript(const ProgramOptions& options, ScriptRunner& runner, std::ostream& err,
              const std::function<bool(std::string& why)>& stopped = {}) {
    const bool fromStdin = options.scriptPath == "-";
    const std::string where = fromStdin ? "standard input" : options.scriptPath;

    auto runOne = [&](const ScriptCommand& command) {
        const ScriptRunner::Outcome outcome = runner.Run(command);
        if (outcome == ScriptRunner::Outcome::kFailed) {
            err << "qmxhost: script " << where << ", " << runner.Error() << "\n";
        }
        return outcome;
    };
    // Whether the script stops after the command of this line.
    auto cutShort = [&](int line) {
        std::string why;
        if (!stopped || !stopped(why)) return false;
        runner.PrintNewEvents();
        err << "qmxhost: script " << where << " cut short after line " << line << ": " << why
            << "\n";
        return true;
    };

    if (fromStdin) {
        // Line by line, so that the host can be driven interactively.
        int line = 0;
        for (std::string text; std::getline(std::cin, text);) {
            ++line;
            if (!text.empty() && text.back() == '\r') text.pop_back();
            std::optional<ScriptCommand> command;
            std::string error;
            if (!ParseScriptLine(text, line, command, error)) {
                runner.PrintNewEvents();
                err << "qmxhost: script " << where << ", " << error << "\n";
                return kExitBadScript;
            }
            if (!command) continue;
            const auto outcome = runOne(*command);
            if (outcome == ScriptRunner::Outcome::kFailed) return kExitBadScript;
            if (outcome == ScriptRunner::Outcome::kQuit) break;
            if (cutShort(line)) return kExitCutShort;
        }
    } else {
        // A folder opens as a stream on Linux and reads as an empty script.
        std::error_code folderError;
        std::ifstream in;
        if (!std::filesystem::is_directory(options.scriptPath, folderError)) {
            in.open(options.scriptPath);
        }
        if (!in.is_open()) {
            err << "qmxhost: cannot open script " << options.scriptPath << "\n";
            return kExitBadScript;
        }
        // The whole file is read first: a bad line stops the script before
        // anything of it runs.
        const ScriptParse parsed = ParseScript(in);
        if (!parsed.ok) {
            runner.PrintNewEvents();
            err << "qmxhost: script " << where << ", " << parsed.error << "\n";
            return kExitBadScript;
        }
        for (const ScriptCommand& command : parsed.commands) {
            const auto outcome = runOne(command);
            if (outcome == ScriptRunner::Outcome::kFailed) return kExitBadScript;
            if (outcome == ScriptRunner::Outcome::kQuit) break;
            if (cutShort(command.line)) return kExitCutShort;
        }
    }
    runner.PrintNewEvents();
    return runner.FailedExpectations() > 0 ? kExitExpectFailed : kExitOk;
}

// Without a script: start the driver and serve it until a signal comes.
int RunInteractive(DriverLibrary& driver, ScriptRunner& printer, std::ostream& out,
                   std::ostream& err) {
    // exit, not quit: quit first asks every window to close, and the
    // terminal's window may refuse.
    const StopSignals stop([](int) { QCoreApplication::exit(0); });
    const int result = driver.Exports().initialize();
    printer.PrintNewEvents();
    out << "returned driver_initialize " << result << "\n";
    err << "qmxhost: driver running; Ctrl+C stops it\n";
    QTimer poll;
    // Every 100 ms: prints what arrived.
    QObject::connect(&poll, &QTimer::timeout, [&] { printer.PrintNewEvents(); });
    poll.start(100);
    // A signal during the start is seen here, at the loop's first turn.
    if (!stop.Requested()) QCoreApplication::exec();
    driver.Close();
    printer.PrintNewEvents();
    return kExitOk;
}

// A script from a file, headless: a stop signal ends it after the command
// under way (a wait at once), with the driver closed.
int RunHeadlessScript(const ProgramOptions& options, ScriptRunner& runner, std::ostream& err) {
    // Standard input is read with a blocking read, which a handled signal
    // does not end: there the signals keep their default action.
    if (options.scriptPath == "-") return RunScript(options, runner, err);
    const StopSignals stop([&](int) { runner.Interrupt(); });
    return RunScript(options, runner, err, [&](std::string& why) {
        if (!stop.Requested()) return false;
        why = std::string("stopped by ") + SignalName(stop.Signal());
        return true;
    });
}

// The operator's window, with the script (when given) run in it. The window
// stays open after the script for the operator to read; the exit status is
// the script's. The program ends when the window is closed, whatever other
// windows (the driver's terminal) are shown, and the driver is closed then.
int RunWindow(const ProgramOptions& options, DriverLibrary& driver, ScriptRunner& runner,
              HostPreferences preferences, std::ostream& err) {
    int status = kExitOk;
    {
        OperatorWindow window(driver, std::move(preferences));
        QApplication::setQuitOnLastWindowClosed(false);
        // exit, not quit: quit first asks every other window to close, and
        // the driver's terminal window keeps itself open.
        window.SetClosedHandler([] { QCoreApplication::exit(0); });
        window.show();
        // SIGINT and SIGTERM close the window, as the operator would; a box
        // of the driver is answered first.
        const StopSignals stop([&](int) { window.RequestStop(); });
        // The journal's lines go on to standard output, as without the window.
        QTimer printer;
        QObject::connect(&printer, &QTimer::timeout, [&] {
            runner.PrintNewEvents();
            // Again until the window can close (a dialog was open).
            if (stop.Requested()) window.RequestStop();
        });
        printer.start(100);
        if (!options.scriptPath.empty()) {
            window.FollowScript(runner);
            status = RunScript(options, runner, err, [&](std::string& why) {
                if (!window.Closed() && !stop.Requested()) return false;
                why = stop.Requested() ? std::string("stopped by ") + SignalName(stop.Signal())
                                       : std::string("the window was closed");
                window.RequestStop();
                return true;
            });
            if (!window.Closed()) {
                window.statusBar()->showMessage(
                    QStringLiteral("Script finished (exit status %1)").arg(status));
            }
        } else {
            window.StartDriver();
        }
        if (!window.Closed()) QApplication::exec();
        driver.Close();
        runner.PrintNewEvents();
    }
    return status;
}

}  // namespace

// The options go before the display. With a display and no options the answer is yes; adding
// --script FILE makes it no, and adding --gui as well makes it yes again. RunProgram deals with a
// window wanted where there is no display.
bool WantsWindow(const ProgramOptions& options, bool displayPresent) {
    if (options.gui) return true;
    if (options.noGui) return false;
    return displayPresent && options.scriptPath.empty();
}

std::optional<int> ReadProgramOptions(const QStringList& arguments, ProgramOptions& options,
                                      std::ostream& out, std::ostream& err) {
    cli::CommandLine line(
        QStringLiteral("qmxhost"),
        QStringLiteral(
            "Runs the stand-in host of the KOVRA arm driver, with the driver loaded.\n"
            "\n"
            "It creates the host's machine, part program, tip tip1 and call-back cb1, loads\n"
            "the driver, registers its settings and runs a script of host commands, or\n"
            "serves the driver until SIGINT or SIGTERM. Every call the host receives is\n"
            "printed as one line.\n"
            "\n"
            "With --gui, or by default with a display and no script, it opens the operator's\n"
            "window over the same host (the script given runs in it; the window stays open\n"
            "until closed, and closing it ends the program with the driver closed). Units,\n"
            "device and tips are remembered in the user's settings.\n"
            "\n"
            "Script commands (one a line, '#' starts a comment; CALLBACK and TIP default to\n"
            "cb1 and tip1, 'none' passes null; numbers are given all or none):\n") +
            QString::fromStdString(ScriptHelp()));
    const QCommandLineOption driver(
        QStringLiteral("driver"),
        QStringLiteral("The driver library (default: libkovra.so beside qmxhost)."),
        QStringLiteral("PATH"));
    const QCommandLineOption script(
        QStringLiteral("script"),
        QStringLiteral("Run the host commands of FILE ('-': standard input, read line by line); "
                       "without it the driver is started and served until Ctrl+C."),
        QStringLiteral("FILE"));
    const QCommandLineOption armMode(
        QStringLiteral("arm-mode"),
        QStringLiteral("The virtual arm: queue, replay or disconnected (sets KOVRA_ARM_MODE)."),
        QStringLiteral("MODE"));
    const QCommandLineOption armSession(
        QStringLiteral("arm-session"),
        QStringLiteral("Replay this recorded session (mode replay; sets KOVRA_ARM_SESSION)."),
        QStringLiteral("FILE"));
    const QCommandLineOption armSpeed(
        QStringLiteral("arm-speed"),
        QStringLiteral(
            "Replay pace factor, 0 or more (0 or max: no pacing; sets KOVRA_ARM_SPEED)."),
        QStringLiteral("F"));
    const QCommandLineOption armLoop(
        QStringLiteral("arm-loop"),
        QStringLiteral("Replay the session over and over (sets KOVRA_ARM_LOOP=1)."));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("The host's data folder (probe files)."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption units(QStringLiteral("units"),
                                   QStringLiteral("The part program's units (default mm)."),
                                   QStringLiteral("mm|inch"));
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("The set-up's device (default KOVRA1)."),
                                    QStringLiteral("NAME"));
    const QCommandLineOption gui(
        QStringLiteral("gui"),
        QStringLiteral("The operator's window (the default with a display and no script)."));
    const QCommandLineOption noGui(QStringLiteral("no-gui"),
                                   QStringLiteral("Headless even with a display."));
    for (const QCommandLineOption& option : {driver, script, armMode, armSession, armSpeed, armLoop,
                                             dataDir, units, device, gui, noGui}) {
        line.AddOption(option);
    }
    line.SetEnvironment({
        {QStringLiteral("KOVRA_ARM_MODE, KOVRA_ARM_SESSION, KOVRA_ARM_SPEED, KOVRA_ARM_LOOP"),
         QStringLiteral("The virtual arm's choices, set by the --arm options.")},
        {QStringLiteral("KOVRA_REGISTRY_MACHINE, KOVRA_REGISTRY_USER"),
         QStringLiteral("The registry store's machine-wide and per-user files.")},
        {QStringLiteral("QMXHOST_DATA_DIR"),
         QStringLiteral(
             "The data folder when --data-dir is not given (else $XDG_DATA_HOME/qmxhost, "
             "else ~/.local/share/qmxhost).")},
        {QStringLiteral("XDG_CONFIG_HOME"),
         QStringLiteral("Holds the window's settings, qmxhost/qmxhost.ini (default ~/.config).")},
        {QStringLiteral("XDG_STATE_HOME"),
         QStringLiteral("Holds the debug log of an installed program, kovra/ (default "
                        "~/.local/state).")},
        {QStringLiteral("DISPLAY, WAYLAND_DISPLAY"),
         QStringLiteral("The display of the window; without one Qt's offscreen platform runs.")},
    });
    line.SetFiles({
        {QStringLiteral("debug.txt"), QString::fromStdString(DebugLogPlace())},
        {QStringLiteral("probe1.prb ... probe5.prb"),
         QStringLiteral("The probe records the driver hands over, in the data folder.")},
        {QStringLiteral("qmxhost/qmxhost.ini"),
         QStringLiteral("The window's remembered units, device and tips, in the user's "
                        "configuration folder.")},
    });
    line.SetSuccess(QStringLiteral("Done: the script ran and every expect held."));
    line.SetExitStatuses({
        {QString::number(kExitExpectFailed),
         QStringLiteral("The script ran, but an expect did not hold.")},
        {QString::number(kExitBadScript),
         QStringLiteral("A script line could not be read or carried out (standard error names "
                        "the line).")},
        {QString::number(kExitNoDriver), QStringLiteral("The driver could not be loaded.")},
        {QString::number(kExitCutShort),
         QStringLiteral("The script was cut short: its window closed, or SIGINT or SIGTERM came.")},
    });
    if (const std::optional<int> status = line.Parse(arguments, out, err)) return status;

    const QCommandLineParser& parser = line.Parser();
    auto value = [&](const QCommandLineOption& option) {
        return parser.value(option).toLocal8Bit().toStdString();
    };
    options.driverPath = value(driver);
    options.scriptPath = value(script);
    options.armMode = value(armMode);
    options.armSession = value(armSession);
    options.armSpeed = value(armSpeed);
    options.armLoop = parser.isSet(armLoop);
    options.dataDir = value(dataDir);
    options.units = value(units);
    options.device = value(device);
    options.gui = parser.isSet(gui);
    options.noGui = parser.isSet(noGui);
    if (!parser.positionalArguments().isEmpty()) {
        return line.Fail(QStringLiteral("unexpected argument ") + parser.positionalArguments()[0],
                         err);
    }
    if (parser.isSet(armMode) && !OneOf(options.armMode, {"queue", "replay", "disconnected"})) {
        return line.Fail(QStringLiteral("--arm-mode takes queue, replay or disconnected"), err);
    }
    if (parser.isSet(armSpeed) && !IsArmSpeed(options.armSpeed)) {
        return line.Fail(QStringLiteral("--arm-speed takes a factor of 0 or more, or max"), err);
    }
    if (parser.isSet(units) && !OneOf(options.units, {"mm", "inch"})) {
        return line.Fail(QStringLiteral("--units takes mm or inch"), err);
    }
    if (options.gui && options.noGui) {
        return line.Fail(QStringLiteral("--gui and --no-gui exclude each other"), err);
    }
    if (options.gui && options.scriptPath == "-") {
        return line.Fail(QStringLiteral("--gui runs a script from a file, not from standard input"),
                         err);
    }
    return std::nullopt;
}

int RunProgram(int argc, char** argv, std::ostream& out, std::ostream& err) {
    ProgramOptions options;
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<int> status = ReadProgramOptions(arguments, options, out, err)) {
        return *status;
    }
    std::string error;

    const bool window = WantsWindow(options, DisplayPresent());
    // A window nobody can see is no use, unless Qt's platform was chosen.
    if (window && !DisplayPresent() && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        err << "qmxhost: --gui needs a display (DISPLAY or WAYLAND_DISPLAY)\n";
        return kExitUsage;
    }
    const HostStart start{"qmxhost",
                          {options.armSession, options.armMode, options.armSpeed, options.armLoop},
                          options.dataDir,
                          options.driverPath};
    PrepareHost(start, err);

    // Before the application object, which looks for it.
    const PrivateRuntimeFolder runtimeFolder;
    QApplication app(argc, argv);
    // Only the window remembers the host's settings; the command line wins.
    HostPreferences preferences;
    if (window) {
        preferences = LoadPreferences();
        if (!options.units.empty()) preferences.units = options.units;
        if (!options.device.empty()) preferences.device = Utf8ToWide(options.device);
        options.units = preferences.units;
    }
    HostSetup setup;
    setup.hostTimer = true;
    setup.unitScale = options.units == "inch" ? 1.0 : 25.4;
    if (!options.device.empty()) setup.deviceName = Utf8ToWide(options.device);
    if (window) setup.deviceName = preferences.device;
    DriverLibrary driver;
    if (!StartHost(start, setup, driver, err, error, [] {
            DefineCallBack(L"cb1");
            DefineTip(L"tip1", CPoint3());
        })) {
        err << "qmxhost: cannot load the driver: " << error << "\n";
        return kExitNoDriver;
    }

    // Relative file names of a script are found beside it.
    const bool fromFile = !options.scriptPath.empty() && options.scriptPath != "-";
    ScriptRunner runner(driver, out, err,
                        fromFile ? std::filesystem::absolute(options.scriptPath).parent_path()
                                 : std::filesystem::current_path());
    int status = kExitOk;
    if (window) {
        status = RunWindow(options, driver, runner, std::move(preferences), err);
    } else if (options.scriptPath.empty()) {
        status = RunInteractive(driver, runner, out, err);
    } else {
        status = RunHeadlessScript(options, runner, err);
    }
    EndHost(driver, [&] { runner.PrintNewEvents(); });
    return status;
}

}  // namespace qmxhost
