#pragma once
// The start of a program that hosts the driver (qmxhost, kovra-ippd): where
// the driver keeps its own files.

#include <filesystem>
#include <ostream>
#include <string>

namespace qmxhost {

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
