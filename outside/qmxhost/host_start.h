#pragma once
// The start and the end of a program that hosts the driver (qmxhost,
// kovra-ippd): the virtual arm's choice, the host's folders, the host's
// objects and the driver loaded into them, and where the driver keeps its
// own files.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "outside/qmxhost/driver_library.h"
#include "outside/qmxhost/host_control.h"

namespace qmxhost {

// What a hosting program starts with.
struct HostStart {
    std::string program;     // its name, for messages: "qmxhost"
    VirtualArmChoice arm;    // the virtual arm's variables
    std::string dataDir;     // the host's data folder; empty: the default
    std::string driverPath;  // the driver; empty: DriverLibrary::DefaultPath
};

// Whether there is a display for Qt (DISPLAY or WAYLAND_DISPLAY).
bool DisplayPresent();

// Before the application object: the virtual arm's variables (it reads them
// when the driver first calls it), the data folder, the program folder
// (ChooseProgramFolder), and without a display Qt's offscreen platform, so
// that a headless run works.
void PrepareHost(const HostStart& start, std::ostream& err);

// After the application object: the host's objects of setup, the check that
// the driver's debug log can be written (a warning on err), the program's own
// objects (defineObjects: call-backs, tips), then the driver, loaded with its
// settings registered (driver_add_entries). False with the loader's reason in
// error when the driver does not load; the host's objects are gone then.
bool StartHost(const HostStart& start, const HostSetup& setup, DriverLibrary& driver,
               std::ostream& err, std::string& error,
               const std::function<void()>& defineObjects = {});

// The driver closed and unloaded before the host's objects it points to go;
// afterUnload runs between (the last events of the close are printed there),
// then the registry is written out and the host's objects go.
void EndHost(DriverLibrary& driver, const std::function<void()>& afterUnload = {});

// The folder an installed host gives the driver for what it keeps "beside
// the executable" (its debug log): $XDG_STATE_HOME/kovra, by default
// ~/.local/state/kovra. Empty for a host that is not installed (a build
// tree), whose files stay beside it. executableFolder: the host's own
// folder; it counts as installed when the kit's data folder lies where an
// installation puts it (../share/kovra from bin/).
std::filesystem::path InstalledProgramFolder(const std::filesystem::path& executableFolder);

// Gives the driver the installed program folder (created, 0700, as the XDG
// base directories are), or leaves it beside the executable in a build tree.
// A folder that cannot be created is reported on err as "program: warning:
// ..." and given all the same, so that nothing goes under /usr.
void ChooseProgramFolder(const std::string& program, std::ostream& err);

// Where the debug log goes, for the help texts and man pages.
std::string DebugLogPlace();

}  // namespace qmxhost
