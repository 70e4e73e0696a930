/*
 * Resolves the per-user DebugFile setting to the path the driver would log to, then asks the
 * system whether this process may write there, opening and creating nothing; a refusal becomes one
 * warning line and a false result.
 */
#include "outside/qmxhost/debug_log_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "kovra/host/regeditor.h"
#include "kovra/terminal/terminal.h"
#include "platform/format.h"

namespace qmxhost {

bool CheckDebugLogWritable(const std::string& program, std::ostream& err) {
    const std::wstring setting = GetRegString(L"USER_KOVRA", L"DebugFile", L"debug.txt");
    const std::string path = WideToUtf8(CTerminal::LogFilePathFor(setting.c_str()));
    const std::filesystem::path file(path);
    std::error_code ignored;
    const bool exists = std::filesystem::exists(file, ignored);
    // A new file needs a folder it may create files in.
    const std::string target = exists ? path : file.parent_path().string();
    // An existing file needs only write permission, whereas a folder also needs search permission
    // (X_OK) before an entry can be created in it.
    if (::access(target.c_str(), exists ? W_OK : W_OK | X_OK) == 0) return true;
    err << program << ": warning: the driver's debug log " << path << " cannot be written ("
        << std::strerror(errno)
        << "); set DebugFile in the setup's Debug page, or in section USER_KOVRA of the "
           "per-user registry file, to a file in a folder you can write\n";
    return false;
}

}  // namespace qmxhost
