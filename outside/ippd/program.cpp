#include "outside/ippd/program.h"

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "outside/ippd/arm_bridge.h"
#include "outside/ippd/engine.h"
#include "outside/ippd/server.h"
#include "outside/ippd/virtual_operator.h"
#include "outside/qmxhost/debug_log_check.h"
#include "outside/qmxhost/driver_library.h"
#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/host_start.h"
#include "outside/regeditor/regeditor_control.h"

namespace ippd {
namespace {

std::atomic<int> stopSignal{0};

extern "C" void OnStopSignal(int signal) {
    stopSignal.store(signal);
}

// How often the event loop looks for a stop signal.
constexpr int kSignalPollMs = 50;
// Where the probe rests when the virtual operator starts: above the
// machine's origin, inside any sane volume.
constexpr Vec3 kRestPosition{0.0, 0.0, 100.0};

const char* const kStateFile = "ippd-state.txt";

bool ReadNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0' && std::isfinite(value);
}

// Written beside its name and renamed, so a crash never leaves half a state.
void WriteState(const std::filesystem::path& file, const std::string& text) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::filesystem::path temporary = file;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return;
    }
    std::filesystem::rename(temporary, file, ignored);
}

}  // namespace

bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions& options,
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
        std::string text;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--listen") {
            if (!value(text)) return false;
            const std::size_t colon = text.rfind(':');
            double port = -1.0;
            if (colon == std::string::npos || colon == 0 ||
                !ReadNumber(text.substr(colon + 1), port) || port < 0 || port > 65535 ||
                port != static_cast<int>(port)) {
                error = "--listen takes ADDR:PORT (port 0 to 65535), not " + text;
                return false;
            }
            options.listenAddress = text.substr(0, colon);
            options.listenPort = static_cast<int>(port);
        } else if (arg == "--virtual-operator") {
            options.virtualOperator = true;
        } else if (arg == "--operator-noise") {
            if (!value(text)) return false;
            if (!ReadNumber(text, options.operatorNoise) || options.operatorNoise < 0.0) {
                error = "--operator-noise takes a distance of 0 mm or more";
                return false;
            }
        } else if (arg == "--driver") {
            if (!value(options.driverPath)) return false;
        } else if (arg == "--arm-mode") {
            if (!value(options.armMode)) return false;
            if (options.armMode != "queue" && options.armMode != "replay" &&
                options.armMode != "disconnected") {
                error = "--arm-mode takes queue, replay or disconnected";
                return false;
            }
        } else if (arg == "--arm-session") {
            if (!value(options.armSession)) return false;
        } else if (arg == "--data-dir") {
            if (!value(options.dataDir)) return false;
        } else if (arg == "--units") {
            if (!value(options.units)) return false;
            if (options.units != "mm" && options.units != "inch") {
                error = "--units takes mm or inch";
                return false;
            }
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (options.virtualOperator && !options.armMode.empty() && options.armMode != "queue") {
        error = "--virtual-operator needs the virtual arm in queue mode";
        return false;
    }
    return true;
}

std::string ServerHelp() {
    return "usage: kovra-ippd [options]\n"
           "\n"
           "Serves the KOVRA arm over I++ DME 1.4 to one metrology client at a time:\n"
           "loads the driver as the host does, starts it and listens. Once listening\n"
           "it prints one line, 'listening on ADDR:PORT'. SIGINT or SIGTERM ends the\n"
           "session, closes the driver and exits.\n"
           "\n"
           "options:\n"
           "  --listen ADDR:PORT   address and port (default 127.0.0.1:1294; port 0\n"
           "                       takes a free one)\n"
           "  --virtual-operator   a virtual operator answers PtMeas and follows GoTo\n"
           "                       (the virtual arm in queue mode, set by default)\n"
           "  --operator-noise MM  the virtual operator's hits scatter within MM\n"
           "  --driver PATH        the driver library (default: libkovra.so beside\n"
           "                       kovra-ippd)\n"
           "  --arm-mode MODE      the virtual arm: queue, replay or disconnected\n"
           "  --arm-session FILE   replay this recorded session (mode replay)\n"
           "  --data-dir DIR       the host's data folder: probe files and the\n"
           "                       server's state (" +
           std::string(kStateFile) +
           ")\n"
           "  --units mm|inch      the host's part-program units (default mm); the\n"
           "                       protocol always speaks millimetres\n"
           "  -h, --help           this text\n"
           "\n"
           "exit status: 0 stopped by a signal, 2 cannot listen, 3 the driver could\n"
           "not be loaded, 64 bad options.\n";
}

int RunServer(int argc, char** argv, std::ostream& out, std::ostream& err) {
    ServerOptions options;
    std::string error;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!ParseServerOptions(args, options, error)) {
        err << "kovra-ippd: " << error << " (see --help)\n";
        return kExitUsage;
    }
    if (options.help) {
        out << ServerHelp();
        return kExitOk;
    }
    const QHostAddress address(QString::fromStdString(options.listenAddress));
    if (address.isNull()) {
        err << "kovra-ippd: " << options.listenAddress << " is not an IP address\n";
        return kExitUsage;
    }

    // The virtual arm reads its variables when the driver first calls it.
    if (options.virtualOperator && options.armMode.empty()) options.armMode = "queue";
    qmxhost::ChooseVirtualArm({options.armSession, options.armMode, {}, false});
    if (!options.dataDir.empty()) qmxhost::SetDataDir(options.dataDir);
    qmxhost::ChooseProgramFolder("kovra-ippd", err);
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }

    stopSignal.store(0);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    QApplication app(argc, argv);
    qmxhost::HostSetup setup;
    setup.hostTimer = true;
    setup.unitScale = options.units == "inch" ? 1.0 : 25.4;
    qmxhost::CreateHost(setup);
    qmxhost::CheckDebugLogWritable("kovra-ippd", err);

    qmxhost::DriverLibrary driver;
    if (!driver.Load(qmxhost::DriverLibrary::PathOrDefault(options.driverPath), error)) {
        err << "kovra-ippd: cannot load the driver: " << error << "\n";
        qmxhost::DestroyHost();
        return kExitNoDriver;
    }
    driver.Exports().add_entries();
    if (driver.Exports().initialize() != 0) {
        err << "kovra-ippd: the driver started without a compensation method\n";
    }

    int status = kExitOk;
    {
        ArmBridge bridge(driver.Exports());
        std::unique_ptr<VirtualOperator> virtualOperator;
        Machine* machine = &bridge;
        if (options.virtualOperator) {
            auto push = reinterpret_cast<PushSample>(driver.Symbol("cms_push_sample"));
            if (push == nullptr) {
                err << "kovra-ippd: --virtual-operator needs the virtual arm (libcms.so)\n";
                status = kExitUsage;
            } else {
                std::array<int, 6> mapping{};
                driver.Exports().get_axis_point_mapping(mapping.data());
                virtualOperator =
                    std::make_unique<VirtualOperator>(bridge, push, mapping, options.operatorNoise);
                machine = virtualOperator.get();
            }
        }
        Server server;
        const auto start = std::chrono::steady_clock::now();
        Engine engine(
            *machine, [&server](std::string_view line) { server.Send(line); },
            [start] {
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                    .count();
            });
        const std::filesystem::path stateFile = qmxhost::DataDir() / kStateFile;
        if (std::ifstream in(stateFile); in) {
            std::stringstream text;
            text << in.rdbuf();
            if (!engine.LoadState(text.str())) {
                err << "kovra-ippd: " << stateFile.string()
                    << " does not read; starting from the defaults\n";
            }
        }
        engine.OnStateChanged([&] { WriteState(stateFile, SaveState(engine)); });
        bridge.SetEngine(&engine);
        server.SetEngine(&engine);
        machine->ToolSelected(engine.ActiveTool());
        if (virtualOperator) virtualOperator->PlaceAt(kRestPosition);

        QString why;
        if (status == kExitOk &&
            !server.Listen(address, static_cast<quint16>(options.listenPort), why)) {
            err << "kovra-ippd: cannot listen on " << options.listenAddress << ":"
                << options.listenPort << ": " << why.toStdString() << "\n";
            status = kExitCannotListen;
        }
        if (status == kExitOk) {
            out << "listening on " << server.Address().toString().toStdString() << ":"
                << server.Port() << std::endl;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [] {
                if (stopSignal.load() != 0) QCoreApplication::quit();
            });
            poll.start(kSignalPollMs);
            QCoreApplication::exec();
        }
        server.Close();
        bridge.SetEngine(nullptr);
    }
    driver.Unload();
    RegFlush();
    qmxhost::DestroyHost();
    return status;
}

}  // namespace ippd
