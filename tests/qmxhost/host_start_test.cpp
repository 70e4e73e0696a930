// Where a hosting program gives the driver its program folder.

#include "outside/qmxhost/host_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "kovra/terminal/terminal.h"
#include "platform/format.h"
#include "platform/module.h"

namespace qmxhost {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary tree, with usr/bin for the host and home for HOME. The home
// folder is named but not created, so a test can tell whether choosing the program folder made
// anything there. XDG_STATE_HOME is unset before each test, so a test may set it without
// disturbing the next one.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "host-start-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place, so root_ may be taken from the
        // pattern only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "usr" / "bin");
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");
    }
    void TearDown() override {
        // The executable path and the program folder belong to the process, not to the fixture,
        // and would otherwise carry over into the next test.
        platform::SetExecutablePathForTest(L"");
        platform::SetProgramFolder(L"");
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // The host as if installed: the kit's data folder where an installation
    // puts it beside bin/.
    void Install() { fs::create_directories(root_ / "usr" / "bin" / KOVRA_DATA_FROM_BINDIR); }
    // Where the driver's log goes for a host run from usr/bin/qmxhost.
    std::string LogOfHostRun() {
        // The path must be set before the folder is chosen. No file is made at it; only its folder
        // exists.
        platform::SetExecutablePathForTest((root_ / "usr" / "bin" / "qmxhost").wstring());
        ChooseProgramFolder("qmxhost", err_);
        return WideToUtf8(CTerminal::LogFilePathFor(L"debug.txt"));
    }
    fs::path root_;
    std::ostringstream err_;
};

TEST_F(ProgramFolderTest, InstalledHostKeepsTheLogInTheUsersStateFolder) {
    Install();
    struct Case {
        std::optional<std::string> xdgStateHome;  // none: unset
        fs::path folder;
    };
    const Case cases[] = {
        {std::nullopt, root_ / "home" / ".local" / "state" / "kovra"},
        {"", root_ / "home" / ".local" / "state" / "kovra"},
        // A relative XDG_STATE_HOME is not a base directory.
        {"relative/state", root_ / "home" / ".local" / "state" / "kovra"},
        {(root_ / "state").string(), root_ / "state" / "kovra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdgStateHome.value_or("(unset)"));
        if (c.xdgStateHome) {
            ::setenv("XDG_STATE_HOME", c.xdgStateHome->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
        // Forgets the folder chosen for the previous case, so that each case chooses afresh.
        platform::SetProgramFolder(L"");
        EXPECT_EQ(LogOfHostRun(), (c.folder / "debug.txt").string());
        struct stat info {};
        ASSERT_EQ(::stat(c.folder.c_str(), &info), 0);
        // The mask drops the file type bits, leaving the permissions: the owner alone may enter
        // the folder.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // err_ gathers output over the whole loop, so a warning from an earlier case would show
        // here too.
        EXPECT_EQ(err_.str(), "");
    }
}

// Install is not called, so there is no data folder beside bin, and the log stays next to the
// executable.
TEST_F(ProgramFolderTest, HostInABuildTreeKeepsTheLogBesideItself) {
    EXPECT_EQ(LogOfHostRun(), (root_ / "usr" / "bin" / "debug.txt").string());
    EXPECT_FALSE(fs::exists(root_ / "home"));
}

TEST_F(ProgramFolderTest, StateFolderThatCannotBeMadeIsReportedAndStillUsed) {
    Install();
    // A plain file where a parent folder is needed makes creating state/kovra fail whatever rights
    // the test runs with.
    std::ofstream(root_ / "state") << "a file, not a folder";
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    EXPECT_EQ(LogOfHostRun(), (root_ / "state" / "kovra" / "debug.txt").string());
    EXPECT_NE(err_.str().find("qmxhost: warning: cannot create"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace qmxhost
