#pragma once
// A private runtime folder for a program's Qt application.
//
// Qt's platforms look for $XDG_RUNTIME_DIR at start and warn on standard
// error when it is not set (a login without a session: ssh, su, a container,
// a CI job), then fall back to a fixed name in the temporary folder. A
// program that has none gets a folder of its own instead: made by mkdtemp
// (mode 0700, a name nobody could take first), named in the variable while
// the object lives, and removed with it. A variable already set is left as
// it is.
//
// For programs only: it changes the process's environment. Create it before
// the application object and let it outlive it.

#include <filesystem>

namespace qmxhost {

class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder();
    ~PrivateRuntimeFolder();
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

    // The folder made; empty when the variable was set already (or no folder
    // could be made, and Qt falls back as before).
    const std::filesystem::path& Made() const { return made_; }

private:
    std::filesystem::path made_;
};

}  // namespace qmxhost
