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

#include "outside/qmxhost/debug_log_check.h"
#include "outside/qmxhost/driver_library.h"
#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/host_preferences.h"
#include "outside/qmxhost/host_start.h"
#include "outside/qmxhost/journal.h"
#include "outside/qmxhost/operator_window.h"
#include "outside/qmxhost/script.h"
#include "outside/qmxhost/script_runner.h"
#include "outside/qmxhost/stop_signals.h"
#include "outside/regeditor/regeditor_control.h"
#include "platform/format.h"

namespace qmxhost {
namespace {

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
    const auto [stop, error] = std::from_chars(text.data(), end, speed);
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

bool DisplayPresent() {
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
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

bool WantsWindow(const ProgramOptions& options, bool displayPresent) {
    if (options.gui) return true;
    if (options.noGui) return false;
    return displayPresent && options.scriptPath.empty();
}

bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions& options,
                         std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--driver") {
            if (!value(options.driverPath)) return false;
        } else if (arg == "--script") {
            if (!value(options.scriptPath)) return false;
        } else if (arg == "--arm-mode") {
            if (!value(options.armMode)) return false;
            if (!OneOf(options.armMode, {"queue", "replay", "disconnected"})) {
                error = "--arm-mode takes queue, replay or disconnected";
                return false;
            }
        } else if (arg == "--arm-session") {
            if (!value(options.armSession)) return false;
        } else if (arg == "--arm-speed") {
            if (!value(options.armSpeed)) return false;
            if (!IsArmSpeed(options.armSpeed)) {
                error = "--arm-speed takes a factor of 0 or more, or max";
                return false;
            }
        } else if (arg == "--arm-loop") {
            options.armLoop = true;
        } else if (arg == "--data-dir") {
            if (!value(options.dataDir)) return false;
        } else if (arg == "--units") {
            if (!value(options.units)) return false;
            if (!OneOf(options.units, {"mm", "inch"})) {
                error = "--units takes mm or inch";
                return false;
            }
        } else if (arg == "--device") {
            if (!value(options.device)) return false;
        } else if (arg == "--gui") {
            options.gui = true;
        } else if (arg == "--no-gui") {
            options.noGui = true;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (options.gui && options.noGui) {
        error = "--gui and --no-gui exclude each other";
        return false;
    }
    if (options.gui && options.scriptPath == "-") {
        error = "--gui runs a script from a file, not from standard input";
        return false;
    }
    return true;
}

std::string ProgramHelp() {
    return "usage: qmxhost [options]\n"
           "\n"
           "The stand-in host of the KOVRA arm driver: creates the host's machine, part\n"
           "program, tip tip1 and call-back cb1, loads the driver, registers its\n"
           "settings and runs. Every call the host receives is printed as one line.\n"
           "\n"
           "options:\n"
           "  --driver PATH        the driver library (default: libkovra.so beside qmxhost)\n"
           "  --script FILE        run the host commands of FILE ('-': standard input,\n"
           "                       read line by line); without it the driver is started\n"
           "                       and served until Ctrl+C\n"
           "  --arm-mode MODE      the virtual arm: queue, replay or disconnected\n"
           "  --arm-session FILE   replay this recorded session (mode replay)\n"
           "  --arm-speed F        replay pace factor, 0 or more (0 or max: no pacing)\n"
           "  --arm-loop           replay the session over and over\n"
           "  --data-dir DIR       the host's data folder (probe files)\n"
           "  --units mm|inch      the part program's units (default mm)\n"
           "  --device NAME        the set-up's device (default KOVRA1)\n"
           "  --gui                the operator's window (the default with a display and\n"
           "                       no script); a script given runs in it, and the window\n"
           "                       stays open until closed. Units, device and tips are\n"
           "                       remembered in the user's settings\n"
           "  --no-gui             headless even with a display\n"
           "  -h, --help           this text\n"
           "\n"
           "script commands (one a line, '#' starts a comment; CALLBACK and TIP default\n"
           "to cb1 and tip1, 'none' passes null; numbers are given all or none):\n" +
           ScriptHelp() +
           "\n"
           "exit status: 0 done, 1 an expect did not hold, 2 a script line could not be\n"
           "read or carried out, 3 the driver could not be loaded, 4 the script was cut\n"
           "short (its window closed, or SIGINT or SIGTERM), 64 bad options.\n";
}

int RunProgram(int argc, char** argv, std::ostream& out, std::ostream& err) {
    ProgramOptions options;
    std::string error;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!ParseProgramOptions(args, options, error)) {
        err << "qmxhost: " << error << " (see --help)\n";
        return kExitUsage;
    }
    if (options.help) {
        out << ProgramHelp();
        return kExitOk;
    }

    // The virtual arm reads its variables when the driver first calls it,
    // after the load below.
    ChooseVirtualArm({options.armSession, options.armMode, options.armSpeed, options.armLoop});
    if (!options.dataDir.empty()) SetDataDir(options.dataDir);
    ChooseProgramFolder("qmxhost", err);
    const bool window = WantsWindow(options, DisplayPresent());
    // A window nobody can see is no use, unless Qt's platform was chosen.
    if (window && !DisplayPresent() && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        err << "qmxhost: --gui needs a display (DISPLAY or WAYLAND_DISPLAY)\n";
        return kExitUsage;
    }
    // No display: Qt's offscreen platform, so that a headless run works.
    if (!DisplayPresent()) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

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
    CreateHost(setup);
    CheckDebugLogWritable("qmxhost", err);
    DefineCallBack(L"cb1");
    DefineTip(L"tip1", CPoint3());

    DriverLibrary driver;
    if (!driver.Load(DriverLibrary::PathOrDefault(options.driverPath), error)) {
        err << "qmxhost: cannot load the driver: " << error << "\n";
        DestroyHost();
        return kExitNoDriver;
    }
    driver.Exports().add_entries();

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
    // The driver goes before the objects it points to.
    driver.Unload();
    runner.PrintNewEvents();
    RegFlush();
    DestroyHost();
    return status;
}

}  // namespace qmxhost
