// A private runtime folder when the session gives none.

#include "outside/qmxhost/runtime_folder.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace qmxhost {

PrivateRuntimeFolder::PrivateRuntimeFolder() {
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    // A variable that is set but empty counts as none given.
    if (given != nullptr && *given != '\0') return;
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) return;
    std::string pattern = (temporary / "kovra-runtime-XXXXXX").string();
    // mkdtemp writes the real name over the X characters in place, so pattern names a folder only
    // once this has succeeded.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    made_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
}

PrivateRuntimeFolder::~PrivateRuntimeFolder() {
    // An empty made_ means the variable is not ours, so neither it nor its folder is touched.
    if (made_.empty()) return;
    ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(made_, ignored);
}

}  // namespace qmxhost
