#pragma once
// The fixture of the driver tests: the host's objects, a registry store, a
// log folder and a data folder in a fresh temporary folder, the virtual arm
// in queue mode (or not connected), and libkovra.so loaded as the host loads
// it. Tests observe the host through its journal, the log file and the
// registry files, feed the arm exact samples and fire the driver's timer by
// hand.
//
// Everything runs on the test's thread, which plays the host's
// user-interface thread; the driver's reader thread runs beside it.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outside/qmxhost/driver_library.h"
#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/journal.h"
#include "platform/sinks.h"
#include "platform/timer.h"

class QCoreApplication;

namespace kovra_test {

struct HarnessOptions {
    // false: the virtual arm is not connected (ArmOpen answers 0).
    bool armConnected = true;
    // A QApplication (widgets: setup sheet, terminal window) instead of a
    // QCoreApplication, when the test has no application object yet.
    bool widgets = false;
    // Load libkovra.so in Start(); false leaves that to the test (LoadDriver).
    bool loadDriver = true;
    qmxhost::HostSetup host;
    // The call-back object "cb1" and the tip "tip1" are always made; this is
    // the tip's offset vector (host units).
    CPoint3 tipOffset;
};

class DriverHarness {
public:
    explicit DriverHarness(HarnessOptions options = {});
    ~DriverHarness();
    DriverHarness(const DriverHarness&) = delete;
    DriverHarness& operator=(const DriverHarness&) = delete;

    // Makes the folders, points the registry store, the log, the data folder
    // and the fixed Windows folders at them, resets the virtual arm, creates
    // the host's objects and (by option) loads the driver. False with the
    // reason in error.
    bool Start(std::string* error = nullptr);
    // Closes and unloads the driver, destroys the host's objects, clears the
    // journal and removes the temporary folder. Safe to call twice.
    void Stop();

    // dlopen of libkovra.so from the folder of the test executable.
    bool LoadDriver(std::string* error = nullptr);
    // driver_close, ending a read that blocks in the virtual arm's queue so
    // that the close does not wait its 5000 ms for the reader.
    void CloseDriver();
    void UnloadDriver();
    // The driver's exports; null pointers until the driver is loaded.
    const qmxhost::DriverExports& Driver() const { return library_.Exports(); }
    // The loaded library itself, for a host window that runs the driver.
    qmxhost::DriverLibrary& Library() { return library_; }
    bool DriverLoaded() const { return library_.Loaded(); }

    // --- The host -------------------------------------------------------
    CMachineInterface* Machine() const { return qmxhost::HostMachine(); }
    CQMXpart_program* PartProgram() const { return qmxhost::HostPartProgram(); }
    CQMXinterface* CallBack() const { return qmxhost::FindCallBack(L"cb1"); }
    CQMXtip_data* Tip() const { return qmxhost::FindTip(L"tip1"); }

    // --- Folders ----------------------------------------------------------
    std::filesystem::path Root() const { return root_; }
    // The host's "executable" folder: where the debug log goes by default.
    std::filesystem::path ExeFolder() const { return root_ / "bin"; }
    std::filesystem::path DataFolder() const { return root_ / "data"; }
    // What the fixed Windows folders map to (drive C's root).
    std::filesystem::path DriveC() const { return root_ / "drive_c"; }

    // --- What the host received -------------------------------------------
    std::vector<qmxhost::JournalEvent> Journal() const { return qmxhost::HostJournal(); }
    std::vector<qmxhost::JournalEvent> Events(qmxhost::EventKind kind) const {
        return qmxhost::HostJournalOf(kind);
    }
    std::vector<std::string> JournalLines() const { return qmxhost::HostJournalLines(); }
    // The beeps and mouse events the driver made (a recorder is installed,
    // so nothing reaches the real bell or pointer).
    platform::Recorder& Output() { return output_; }

    // --- Log file and registry --------------------------------------------
    // The log file's path: the terminal's current name, else debug.txt in the
    // executable folder.
    std::filesystem::path LogPath() const;
    // The log file's bytes as written (text mode: "\r\n" line ends).
    std::string LogText() const;
    // The registry files' text, after every pending write has reached them.
    std::string MachineRegistryText() const;
    std::string UserRegistryText() const;

    // --- The arm ------------------------------------------------------------
    // Queues one sample: the point, point_EXT (millimetres, arm axes) and the
    // seven joint angles (degrees); arm 0 is read by whichever arm is
    // selected.
    void PushSample(int status, const CPoint3& point, const CPoint3& pointExt,
                    const std::array<double, 7>& angles = {}, int arm = 0);
    // Waits until the reader has taken every queued sample and is back in
    // ArmRead, so the shared state shows the last one. False on timeout.
    bool WaitUntilConsumed(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // PushSample, then WaitUntilConsumed.
    bool PushAndWait(int status, const CPoint3& point, const CPoint3& pointExt,
                     const std::array<double, 7>& angles = {});

    // --- The driver's timer -------------------------------------------------
    // The timer without a window that the driver started, if any.
    std::optional<platform::TimerInfo> DriverTimer() const;
    // Runs the driver's timer once on this thread; false when none runs.
    bool FireDriverTimer();

private:
    HarnessOptions options_;
    std::filesystem::path root_;
    qmxhost::DriverLibrary library_;
    platform::Recorder output_;
    std::unique_ptr<QCoreApplication> app_;
    bool started_ = false;
};

// A test with a started harness. Override Options() to change the set-up.
class DriverTest : public ::testing::Test {
protected:
    virtual HarnessOptions Options() const { return {}; }

    void SetUp() override {
        harness_ = std::make_unique<DriverHarness>(Options());
        std::string error;
        ASSERT_TRUE(harness_->Start(&error)) << error;
    }
    void TearDown() override { harness_->Stop(); }

    DriverHarness& harness() { return *harness_; }
    const qmxhost::DriverExports& driver() const { return harness_->Driver(); }

private:
    std::unique_ptr<DriverHarness> harness_;
};

}  // namespace kovra_test
