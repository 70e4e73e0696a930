// The program with its operator's window, run whole in this process on Qt's
// offscreen platform and operated from timers: how it ends when the window
// is closed or a stop signal comes, in each state it can be in.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "kovra/host/string_ids.h"
#include "kovra/terminal/terminal.h"
#include "outside/qmxhost/operator_window.h"
#include "outside/qmxhost/program.h"
#include "platform/module.h"
#include "tests/support/temp_folder.h"

namespace qmxhost {
namespace {

namespace fs = std::filesystem;

// What the operator does, one step after another: each step is tried every
// 20 ms until it answers true. Started by the application object's
// constructor, so that it runs inside the program's own event loops.
std::vector<std::function<bool()>> operatorSteps;

void RunOperatorSteps() {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (operatorSteps.empty()) {
            timer->stop();
            return;
        }
        if (operatorSteps.front()()) operatorSteps.erase(operatorSteps.begin());
    });
    timer->start();
}

OperatorWindow* Window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<OperatorWindow*>(widget)) {
            return window->isVisible() ? window : nullptr;
        }
    }
    return nullptr;
}

QAction* Action(const char* name) {
    OperatorWindow* window = Window();
    return window != nullptr ? window->findChild<QAction*>(QLatin1String(name)) : nullptr;
}

// Steps.
bool WindowShown() {
    return Window() != nullptr && Window()->Model().DriverRunning();
}

std::function<bool()> Trigger(const char* action) {
    return [action] {
        QAction* found = Action(action);
        if (found == nullptr || !found->isEnabled()) return false;
        found->trigger();
        return true;
    };
}

std::function<bool()> Raise(int signal) {
    return [signal] {
        ::raise(signal);
        return true;
    };
}

// Waits this long, counted in steps of 20 ms.
std::function<bool()> Pause(int milliseconds) {
    auto left = std::make_shared<int>(milliseconds / 20);
    return [left] { return --*left <= 0; };
}

class ProgramWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KOVRA_REGISTRY_MACHINE", folder_.File("machine.ini").c_str(), 1);
        ::setenv("KOVRA_REGISTRY_USER", folder_.File("user.ini").c_str(), 1);
        ::setenv("QMXHOST_DATA_DIR", folder_.File("data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", folder_.File("config").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::SetExecutablePathForTest(folder_.File("qmxhost").wstring());
        operatorSteps.clear();
        static const bool added = [] {
            qAddPreRoutine(RunOperatorSteps);
            return true;
        }();
        (void)added;
    }
    void TearDown() override { platform::SetExecutablePathForTest(L""); }

    std::string Script(const std::string& text) const { return folder_.Write("test.qmx", text); }

    // The program with its window (or headless), on the queued arm.
    int Run(std::vector<std::string> args, bool window = true) {
        args.insert(args.begin(),
                    {"qmxhost", window ? "--gui" : "--no-gui", "--arm-mode", "queue"});
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return RunProgram(static_cast<int>(args.size()), argv.data(), out_, err_);
    }

    kovra_test::TempFolder folder_{"program-window"};
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(ProgramWindowTest, ClosingTheWindowEndsTheProgramWhileTheTerminalIsShown) {
    bool terminalShown = false;
    operatorSteps = {WindowShown, Trigger("actionTerminal"),
                     [&] {
                         terminalShown = debug.windowState.load() == 1;
                         return true;
                     },
                     Trigger("actionQuit")};
    EXPECT_EQ(Run({}), kExitOk) << err_.str();
    EXPECT_TRUE(terminalShown);
}

// A stop signal in each state the program waits in ends it: the driver
// running, the terminal shown, a script waiting, a dialog of the host open.
TEST_F(ProgramWindowTest, StopSignalsEndTheProgramInEveryState) {
    struct Case {
        const char* what;
        int signal;
        const char* script;  // null: none
        std::vector<std::function<bool()>> before;
        int status;
    };
    auto tipsOpen = [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        return dialog != nullptr && dialog->objectName() == QLatin1String("tipsDialog");
    };
    const Case cases[] = {
        {"the driver running", SIGTERM, nullptr, {}, kExitOk},
        {"the driver running", SIGINT, nullptr, {}, kExitOk},
        {"a script waiting",
         SIGINT,
         "initialize\nwait 60000\nexpect init-complete\n",
         {},
         kExitCutShort},
        {"the Tips dialog open",
         SIGTERM,
         nullptr,
         {[] {
              QTimer::singleShot(0, [] { Action("actionTips")->trigger(); });
              return true;
          },
          tipsOpen},
         kExitOk},
        // Last: the terminal window lives as long as the first application.
        {"the terminal shown", SIGTERM, nullptr, {Trigger("actionTerminal")}, kExitOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        operatorSteps = {WindowShown};
        for (const auto& step : c.before) operatorSteps.push_back(step);
        operatorSteps.push_back(Raise(c.signal));
        std::vector<std::string> args;
        if (c.script != nullptr) args = {"--script", Script(c.script)};
        EXPECT_EQ(Run(args), c.status) << err_.str();
        EXPECT_TRUE(operatorSteps.empty());
    }
    EXPECT_NE(err_.str().find("cut short after line 2: stopped by SIGINT"), std::string::npos)
        << err_.str();
}

TEST_F(ProgramWindowTest, StopSignalDuringTheStartUpBoxEndsTheProgramOnceTheBoxIsAnswered) {
    // No method 5: the driver's start puts up box 44342 and waits.
    std::ofstream(folder_.File("machine.ini")) << "[KOVRA]\nVolCompMethod=5\n";
    QMessageBox* box = nullptr;
    QString driverStatus;
    bool openAfterTheSignal = false;
    operatorSteps = {[&] {
                         box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         return box != nullptr;
                     },
                     [&] {
                         driverStatus = Window()->findChild<QLabel*>("statusDriver")->text();
                         return true;
                     },
                     Raise(SIGTERM), Pause(300),
                     [&] {
                         // The box is the operator's to answer; the window waits with it.
                         openAfterTheSignal = box->isVisible() && Window() != nullptr;
                         box->accept();
                         return true;
                     }};
    EXPECT_EQ(Run({}), kExitOk) << err_.str();
    EXPECT_TRUE(operatorSteps.empty());
    EXPECT_TRUE(openAfterTheSignal);
    EXPECT_TRUE(driverStatus.contains("starting")) << driverStatus.toStdString();
    EXPECT_NE(out_.str().find("msgbox " + std::to_string(IDS_KOVRA_VOLCOMP_FAILED)),
              std::string::npos)
        << out_.str();
}

TEST_F(ProgramWindowTest, ClosingTheWindowDuringAScriptCutsItShort) {
    operatorSteps = {WindowShown, Pause(200), Trigger("actionQuit")};
    EXPECT_EQ(Run({"--script", Script("initialize\nwait 60000\nexpect init-complete\n")}),
              kExitCutShort);
    EXPECT_NE(err_.str().find("cut short after line 2: the window was closed"), std::string::npos)
        << err_.str();
    // The expect after the wait never ran.
    EXPECT_EQ(err_.str().find("expect failed"), std::string::npos) << err_.str();
}

TEST_F(ProgramWindowTest, StopSignalEndsAHeadlessScriptWithItsStatus) {
    // At the first turn of an event loop: the script's wait.
    operatorSteps = {Raise(SIGTERM)};
    EXPECT_EQ(Run({"--script", Script("initialize\nwait 60000\nclose\n")}, false), kExitCutShort);
    EXPECT_NE(err_.str().find("cut short after line 2: stopped by SIGTERM"), std::string::npos)
        << err_.str();
}

std::vector<std::string> qtMessages;

void KeepQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    qtMessages.push_back(message.toStdString());
}

TEST_F(ProgramWindowTest, WithoutARuntimeFolderTheProgramMakesItsOwnAndQtSaysNothing) {
    ::unsetenv("XDG_RUNTIME_DIR");
    std::string during;
    fs::perms access = fs::perms::none;
    operatorSteps = {[&] {
        const char* folder = std::getenv("XDG_RUNTIME_DIR");
        during = folder != nullptr ? folder : "";
        std::error_code ignored;
        access = fs::status(during, ignored).permissions() & fs::perms::all;
        return true;
    }};
    qtMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(KeepQtMessage);
    const int status = Run({"--script", Script("wait 50\n")}, false);
    qInstallMessageHandler(previous);
    EXPECT_EQ(status, kExitOk) << err_.str();
    for (const std::string& message : qtMessages) {
        EXPECT_EQ(message.find("XDG_RUNTIME_DIR"), std::string::npos) << message;
    }
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(access, fs::perms::owner_all);
    // Gone with the program, and the variable with it.
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
    EXPECT_FALSE(fs::exists(during));
}

}  // namespace
}  // namespace qmxhost
