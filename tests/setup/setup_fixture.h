#pragma once
// The setup sheet's tests run the driver's pages in-process: the host's own
// objects, a registry store in a temporary folder, the debug log in that
// folder, and the sheet driven through its real widgets.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kovra/driver/driver_state.h"
#include "kovra/driver/exports.h"
#include "kovra/host/host.h"
#include "kovra/settings/settings.h"
#include "kovra/setup/setup_ids.h"
#include "kovra/setup/setup_sheet.h"
#include "kovra/terminal/terminal.h"
#include "outside/qmxhost/host_control.h"
#include "outside/regeditor/regeditor_control.h"
#include "platform/module.h"
#include "platform/widgets/message_box.h"
#include "tests/setup/sheet_driving.h"

namespace setup_test {

namespace fs = std::filesystem;

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApplication();
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root_ =
            fs::temp_directory_path() / ("kovra_setup_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(stamp) + "_" + std::to_string(counter++));
        fs::create_directories(root_ / "bin");
        ::setenv("KOVRA_REGISTRY_MACHINE", (root_ / "machine.ini").c_str(), 1);
        ::setenv("KOVRA_REGISTRY_USER", (root_ / "user.ini").c_str(), 1);
        RegReloadForTest();
        platform::SetExecutablePathForTest((root_ / "bin" / "qmxhost").wstring());

        qmxhost::HostSetup host;
        host.machineName = L"KOVRA1";
        machine_ = qmxhost::CreateHost(host);
        driver_machine = machine_;
        section_ = machine_->add_cmm(L"KOVRA");

        // As a first start leaves things: defaults loaded and written back.
        RegisterSettings(driverSettings, section_.c_str());
        LoadSettings(driverSettings, section_.c_str());
        DebugFile = (root_ / "setup_log.txt").wstring();
        DebugLog = 1;
        SaveSettings(driverSettings, section_.c_str());
        // Every line reaches the file at once, so a test reads what was logged.
        debug.flushAfterWrite = TRUE;
        debug.OpenLogFile(DebugFile.c_str(), nullptr, nullptr);
        lastSetupPage = 0;
    }

    void TearDown() override {
        if (debug.windowState.load() == 1) debug.HideTerminal();
        debug.CloseLogFile();
        debug.flushAfterWrite = FALSE;
        driver_machine = nullptr;
        qmxhost::DestroyHost();
        RegFlush();
        platform::SetExecutablePathForTest(L"");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string Log() const { return ReadFile(root_ / "setup_log.txt"); }

    // The stored text of a setting, "<none>" when the store has none.
    std::wstring Stored(const wchar_t* key, bool perUser = false) const {
        const std::wstring section = perUser ? L"USER_" + section_ : section_;
        return GetRegString(section.c_str(), key, L"<none>");
    }

    static CTab& Tab(CPropertySheet& sheet) { return dynamic_cast<CTab&>(sheet); }

    static QComboBox* List(const CPropertyPage& page, int id) {
        return ControlWidget<QComboBox>(&page, id);
    }

    fs::path root_;
    CMachineInterface* machine_ = nullptr;  // the host's active machine
    std::wstring section_;
    platform::MessageBoxRecorder messageBoxes_{IDOK};
};

}  // namespace setup_test
