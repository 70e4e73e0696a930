/*
 * Brings the host up around the driver library and takes it down again, and chooses the folder
 * where an installed program keeps its files. PrepareHost makes the process-wide choices (arm,
 * data folder, program folder, Qt platform) and belongs before any Qt application object is
 * created, since Qt reads its platform variable then. StartHost creates the host before it loads
 * the driver, and EndHost unloads the driver before it destroys the host, so the host exists for
 * as long as the driver is loaded.
 */
#include "outside/qmxhost/host_start.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "outside/qmxhost/debug_log_check.h"
#include "outside/regeditor/regeditor_control.h"
#include "platform/format.h"
#include "platform/module.h"

namespace qmxhost {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Each missing folder on the way with mode 0700; false with errno set.
bool MakeFolders(const std::filesystem::path& folder) {
    std::filesystem::path path;
    for (const std::filesystem::path& part : folder) {
        path /= part;
        // EEXIST is the normal answer for the leading parts, such as "/" and "/home", but a plain
        // file gives it too, hence the directory check after the loop.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        // is_directory reports through its own error code, so errno is set here for the caller's
        // message.
        errno = ENOTDIR;
        return false;
    }
    return true;
}

}  // namespace

bool DisplayPresent() {
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

void PrepareHost(const HostStart& start, std::ostream& err) {
    ChooseVirtualArm(start.arm);
    if (!start.dataDir.empty()) SetDataDir(start.dataDir);
    ChooseProgramFolder(start.program, err);
    // The last argument 0 keeps a platform the user has already set.
    if (!DisplayPresent()) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

// The optional defineObjects runs when the host exists but the driver is not yet loaded. If
// loading fails, the host is destroyed again and the driver's add_entries is never called.
bool StartHost(const HostStart& start, const HostSetup& setup, DriverLibrary& driver,
               std::ostream& err, std::string& error, const std::function<void()>& defineObjects) {
    CreateHost(setup);
    CheckDebugLogWritable(start.program, err);
    if (defineObjects) defineObjects();
    if (!driver.Load(DriverLibrary::PathOrDefault(start.driverPath), error)) {
        DestroyHost();
        return false;
    }
    driver.Exports().add_entries();
    return true;
}

void EndHost(DriverLibrary& driver, const std::function<void()>& afterUnload) {
    driver.Unload();
    if (afterUnload) afterUnload();
    // Comes after the unload and afterUnload, so that it follows any setting they still write.
    RegFlush();
    DestroyHost();
}

// An empty path means either that the data folder is not found from the executable's folder, as in
// a build tree, or that no absolute home is known. With HOME=/home/user and no XDG_STATE_HOME the
// answer is /home/user/.local/state/kovra.
std::filesystem::path InstalledProgramFolder(const std::filesystem::path& executableFolder) {
    std::error_code error;
    if (executableFolder.empty() ||
        !std::filesystem::is_directory(executableFolder / KOVRA_DATA_FROM_BINDIR, error)) {
        return {};
    }
    // Only an absolute XDG_STATE_HOME counts, as the XDG base directories
    // say; then HOME, then the user's entry in the password database.
    const std::filesystem::path state = Variable("XDG_STATE_HOME");
    if (state.is_absolute()) return state / "kovra";
    std::filesystem::path home = Variable("HOME");
    // An unset HOME reads as empty, which is not absolute, so it takes this way too.
    if (!home.is_absolute()) {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
    }
    if (!home.is_absolute()) return {};
    return home / ".local" / "state" / "kovra";
}

void ChooseProgramFolder(const std::string& program, std::ostream& err) {
    const std::filesystem::path folder =
        InstalledProgramFolder(WideToUtf8(platform::ProgramFolder()));
    if (folder.empty()) return;
    if (!MakeFolders(folder)) {
        // Only a warning: the folder is still set below, and the start goes on.
        err << program << ": warning: cannot create " << folder.string() << ": "
            << std::strerror(errno) << "\n";
    }
    platform::SetProgramFolder(Utf8ToWide(folder.string()));
}

std::string DebugLogPlace() {
    return "The driver's debug log (setting DebugFile of the Debug page). An installed "
           "program keeps it in $XDG_STATE_HOME/kovra (default ~/.local/state/kovra), a "
           "program in a build tree beside itself.";
}

}  // namespace qmxhost
