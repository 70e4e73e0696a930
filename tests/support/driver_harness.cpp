// The driver tests' fixture.

#include "tests/support/driver_harness.h"

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "kovra/terminal/terminal.h"
#include "outside/cms/cms_control.h"
#include "outside/regeditor/regeditor_control.h"
#include "platform/log_file.h"
#include "platform/module.h"

namespace kovra_test {
namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path MakeRoot(std::string& error) {
    std::string pattern = (fs::temp_directory_path() / "kovra-driver-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot create a temporary folder under " + fs::temp_directory_path().string();
        return {};
    }
    return pattern;
}

// Qt keeps pointers to argc and argv for the application's life.
int appArgc = 1;
char appName[] = "kovra-driver-test";
char* appArgv[] = {appName, nullptr};

// The virtual arm's variables that the harness does not set itself: a
// test process must not inherit a session or a read limit from the shell.
constexpr const char* kArmVariables[] = {"KOVRA_ARM_SESSION", "KOVRA_ARM_SPEED",
                                         "KOVRA_ARM_LOOP",    "KOVRA_ARM_PROBES",
                                         "KOVRA_ARM_NUMBERS", "KOVRA_ARM_READ_TIMEOUT"};

}  // namespace

DriverHarness::DriverHarness(HarnessOptions options) : options_(std::move(options)) {}

DriverHarness::~DriverHarness() {
    Stop();
}

bool DriverHarness::Start(std::string* error) {
    std::string why;
    auto fail = [&](const std::string& reason) {
        if (error != nullptr) *error = reason;
        return false;
    };
    if (started_) return fail("the harness is already started");
    root_ = MakeRoot(why);
    if (root_.empty()) return fail(why);
    for (const fs::path& folder : {ExeFolder(), DataFolder(), DriveC(), root_ / "registry"}) {
        std::error_code made;
        fs::create_directories(folder, made);
        if (made) return fail("cannot create " + folder.string() + ": " + made.message());
    }
    started_ = true;

    // Everything that reads the environment reads it after this point: the
    // registry store and the virtual arm are told to read it again.
    ::setenv("KOVRA_REGISTRY_MACHINE", (root_ / "registry" / "machine.ini").c_str(), 1);
    ::setenv("KOVRA_REGISTRY_USER", (root_ / "registry" / "user.ini").c_str(), 1);
    ::unsetenv("KOVRA_REGISTRY_READONLY");
    ::setenv("QMXHOST_DATA_DIR", DataFolder().c_str(), 1);
    ::setenv("KOVRA_ARM_MODE", options_.armConnected ? "queue" : "disconnected", 1);
    for (const char* name : kArmVariables) ::unsetenv(name);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // never a window on the tester's screen
    // The application object first: Qt takes the thread that first uses it
    // for its main thread, and the registry store's file thread uses Qt.
    if (QCoreApplication::instance() == nullptr) {
        if (options_.widgets) {
            app_ = std::make_unique<QApplication>(appArgc, appArgv);
        } else {
            app_ = std::make_unique<QCoreApplication>(appArgc, appArgv);
        }
    }

    RegReloadForTest();
    cms_reset();

    platform::SetExecutablePathForTest((ExeFolder() / "qmxhost").wstring());
    platform::SetDriveRootForTest(DriveC().wstring());
    platform::InstallOutputSink(&output_);
    qmxhost::SetDataDir(DataFolder());

    // A log left open by an earlier harness of this process would keep
    // writing into that harness's (removed) folder.
    if (debug.LogFileOpen()) debug.CloseLogFile();

    qmxhost::ClearHostJournal();
    qmxhost::CreateHost(options_.host);
    qmxhost::DefineCallBack(L"cb1");
    qmxhost::DefineTip(L"tip1", options_.tipOffset);

    if (options_.loadDriver && !LoadDriver(&why)) return fail(why);
    return true;
}

bool DriverHarness::LoadDriver(std::string* error) {
    std::string why;
    if (library_.Load(qmxhost::DriverLibrary::DefaultPath(), why)) return true;
    if (error != nullptr) *error = why;
    return false;
}

void DriverHarness::CloseDriver() {
    library_.Close();
}

void DriverHarness::UnloadDriver() {
    library_.Unload();
}

void DriverHarness::Stop() {
    if (!started_) return;
    started_ = false;
    UnloadDriver();
    qmxhost::DestroyHost();
    qmxhost::ClearHostJournal();
    RegFlush();
    platform::InstallOutputSink(nullptr);
    platform::SetExecutablePathForTest(L"");
    platform::SetDriveRootForTest(L"");
    qmxhost::SetDataDir({});
    app_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path DriverHarness::LogPath() const {
    const std::wstring& name = debug.LogFileName();
    return name.empty() ? ExeFolder() / "debug.txt" : fs::path(name);
}

std::string DriverHarness::LogText() const {
    // The log may still be open, with the zeros of its reserved end.
    return platform::ReadLogText(LogPath().wstring().c_str());
}

std::string DriverHarness::MachineRegistryText() const {
    RegFlush();
    return ReadBytes(RegMachineFilePath());
}

std::string DriverHarness::UserRegistryText() const {
    RegFlush();
    return ReadBytes(RegUserFilePath());
}

void DriverHarness::PushSample(int status, const CPoint3& point, const CPoint3& pointExt,
                               const std::array<double, 7>& angles, int arm) {
    const double six[6] = {point.x, point.y, point.z, pointExt.x, pointExt.y, pointExt.z};
    cms_push_sample(status, six, angles.data(), arm);
}

bool DriverHarness::WaitUntilConsumed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (cms_queue_depth() == 0) {
            // The last sample is taken; the reader has handled it once it
            // waits in ArmRead again.
            return cms_wait_blocked_readers(1, static_cast<int>(left.count())) != 0;
        }
        // The reader has been woken but has not taken the sample yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool DriverHarness::PushAndWait(int status, const CPoint3& point, const CPoint3& pointExt,
                                const std::array<double, 7>& angles) {
    PushSample(status, point, pointExt, angles);
    return WaitUntilConsumed();
}

std::optional<platform::TimerInfo> DriverHarness::DriverTimer() const {
    for (const platform::TimerInfo& timer : platform::ActiveTimers()) {
        if (timer.window == nullptr) return timer;
    }
    return std::nullopt;
}

bool DriverHarness::FireDriverTimer() {
    const auto timer = DriverTimer();
    return timer && platform::FireTimer(nullptr, timer->id);
}

}  // namespace kovra_test
