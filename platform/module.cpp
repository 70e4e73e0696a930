// Run-time library loading, the last-error code, system error texts, the
// executable's path, fixed Windows folders and extension-module records.

#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/format.h"
#include "platform/text.h"
#include "platform/textfile.h"

namespace {

thread_local DWORD lastError = 0;
thread_local std::string lastLoadError;

// Test seams, set by a test's main thread before the code under test runs
// and read by it; the lock keeps a late change from tearing a string.
std::mutex seamMutex;
std::wstring executablePathOverride;
std::wstring programFolder;  // the host's choice; guarded by seamMutex
std::wstring driveCRootOverride;

bool EndsWithDll(const std::wstring& name) {
    return name.size() >= 4 &&
           platform::EqualNoCase(std::wstring_view(name).substr(name.size() - 4), L".dll");
}

// The file name that dlopen is given for a Windows module name.
std::string LoaderName(std::wstring name) {
    if (platform::HasFolder(name)) {
        for (wchar_t& c : name) {
            if (c == L'\\') c = L'/';
        }
        return WideToUtf8(name);
    }
    // A bare name never carries a slash here, so the loader searches its
    // own path list (RUNPATH, LD_LIBRARY_PATH, the cache, the system
    // folders) and never the current folder.
    if (EndsWithDll(name)) {
        name.resize(name.size() - 4);
    } else if (!name.empty() && name.back() == L'.') {
        name.pop_back();  // a trailing dot means "no extension" on Windows
    } else if (name.find(L'.') != std::wstring::npos) {
        return WideToUtf8(name);
    }
    return "lib" + WideToUtf8(name) + ".so";
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The loader reports failures as text only; its texts embed the system's
// error texts, which tell a missing file from a bad one.
DWORD LoadErrorCode(const std::string& path, const std::string& text) {
    if (path.find('/') != std::string::npos) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) return errno == 0 ? ENOENT : static_cast<DWORD>(errno);
        if (access(path.c_str(), R_OK) != 0) return EACCES;
        return ENOEXEC;
    }
    if (Contains(text, std::strerror(ENOENT))) return ENOENT;
    if (Contains(text, std::strerror(EACCES))) return EACCES;
    return ENOEXEC;
}

// The loader's search path as it stands for this library (LD_LIBRARY_PATH,
// this library's run path with $ORIGIN resolved, the system folders), asked
// of the loader itself. The search is done here rather than by dlopen with
// a bare name, because dlopen searches the run path of its caller, and a
// sanitizer's run time that wraps dlopen becomes that caller.
std::vector<std::string> SearchFolders() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&SearchFolders), &self) == 0 || self.dli_fname == nullptr) {
        return {};
    }
    void* handle = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return {};
    std::vector<std::string> folders;
    Dl_serinfo size{};
    if (dlinfo(handle, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<unsigned char> storage(size.dls_size);
        auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
        *info = size;
        if (dlinfo(handle, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                folders.emplace_back(info->dls_serpath[i].dls_name);
            }
        }
    }
    dlclose(handle);
    return folders;
}

// The full path of a bare library name on the search path, or empty.
// mayAskLoader: whether handing the bare name to dlopen is safe, which it is
// not when the path holds a relative entry (an empty LD_LIBRARY_PATH entry
// or "." means the current folder to the loader).
std::string FindOnSearchPath(const std::string& name, bool& mayAskLoader) {
    mayAskLoader = true;
    for (const std::string& folder : SearchFolders()) {
        if (folder.empty() || folder[0] != '/') {
            mayAskLoader = false;
            continue;
        }
        std::string candidate = folder;
        candidate += '/';
        candidate += name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    }
    return {};
}

// The system's text for a code, or nothing for a code it does not know.
std::string SystemText(DWORD code) {
    if (code > static_cast<DWORD>(std::numeric_limits<int>::max())) return {};
    const int number = static_cast<int>(code);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // Known codes have a symbolic name; 0 has none but a text ("Success").
    if (number != 0 && strerrorname_np(number) == nullptr) return {};
    char buffer[256];
    return strerror_r(number, buffer, sizeof buffer);
#else
    char buffer[256];
    std::string text = strerror_r(number, buffer, sizeof buffer);
    if (text.rfind("Unknown error", 0) == 0) return {};
    return text;
#endif
}

std::wstring DriveRoot(wchar_t letter) {
    const wchar_t lower = static_cast<wchar_t>(std::towlower(letter));
    if (lower == L'c') {
        std::lock_guard<std::mutex> lock(seamMutex);
        if (!driveCRootOverride.empty()) return driveCRootOverride;
    }
    const std::string variable =
        std::string("KOVRA_DRIVE_") + static_cast<char>(std::towupper(letter));
    if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
        return Utf8ToWide(value);
    }
    return std::wstring(L"/var/lib/kovra/drive_") + lower;
}

}  // namespace

HMODULE LoadLibraryW(const wchar_t* fileName) {
    if (fileName == nullptr || *fileName == L'\0') {
        lastError = EINVAL;
        return nullptr;
    }
    const std::string name = LoaderName(fileName);
    std::string path = name;
    if (name.find('/') == std::string::npos) {
        bool mayAskLoader = false;
        path = FindOnSearchPath(name, mayAskLoader);
        if (path.empty()) {
            if (!mayAskLoader) {
                lastLoadError = name + ": not found on the library search path";
                lastError = ENOENT;
                return nullptr;
            }
            // Not in any folder of the path: the loader's cache may still
            // know it; the bare name cannot make the loader look anywhere
            // relative, since every path entry is absolute.
            path = name;
        }
    }
    // Symbols are bound at once, so that a library with a missing
    // dependency fails here, as on Windows, and not at its first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        lastLoadError = text != nullptr ? text : "";
        lastError = LoadErrorCode(path, lastLoadError);
        return nullptr;
    }
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (module == nullptr || procName == nullptr) {
        lastError = EINVAL;
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module, procName);
    if (symbol == nullptr) {
        const char* text = dlerror();
        lastLoadError = text != nullptr ? text : "";
        lastError = ENOSYS;
        return nullptr;
    }
    FARPROC proc = nullptr;
    static_assert(sizeof proc == sizeof symbol);
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr) {
        lastError = EINVAL;
        return FALSE;
    }
    if (dlclose(module) != 0) {
        const char* text = dlerror();
        lastLoadError = text != nullptr ? text : "";
        lastError = EINVAL;
        return FALSE;
    }
    return TRUE;
}

BOOL GetModuleHandleExW(DWORD flags, const wchar_t* moduleName, HMODULE* module) {
    if (module != nullptr) *module = nullptr;
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0 || moduleName == nullptr ||
        module == nullptr) {
        lastError = EINVAL;
        return FALSE;
    }
    Dl_info info{};
    if (dladdr(moduleName, &info) == 0 || info.dli_fname == nullptr) {
        lastError = ENOENT;
        return FALSE;
    }
    const bool pin = (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0;
    // The module is loaded already; asking the loader for it again by its
    // own name gives its handle and, with RTLD_NODELETE, pins it.
    // The main program may be reported without a name; null names it.
    const char* name = info.dli_fname[0] != '\0' ? info.dli_fname : nullptr;
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD | (pin ? RTLD_NODELETE : 0));
    if (handle == nullptr) {
        const char* text = dlerror();
        lastLoadError = text != nullptr ? text : "";
        lastError = ENOENT;
        return FALSE;
    }
    // A pinned module never unloads, so the extra count serves nothing.
    if (pin || (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0) dlclose(handle);
    *module = static_cast<HMODULE>(handle);
    return TRUE;
}

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD code) {
    lastError = code;
}

DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     wchar_t* buffer, DWORD size, va_list* args) {
    (void)source;
    (void)languageId;
    (void)args;  // system texts carry no inserts
    const bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
    if (allocate && buffer != nullptr) *reinterpret_cast<wchar_t**>(buffer) = nullptr;
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
        lastError = EINVAL;
        return 0;
    }
    const std::string system = SystemText(messageId);
    if (system.empty()) {
        lastError = ENOENT;
        return 0;
    }
    const std::wstring text = Utf8ToWide(system) + L"\r\n";
    const std::size_t needed = text.size() + 1;
    wchar_t* target = buffer;
    if (allocate) {
        // size is the least number of characters to allocate.
        const std::size_t count = needed > size ? needed : size;
        target = static_cast<wchar_t*>(std::malloc(count * sizeof(wchar_t)));
        if (target == nullptr) {
            lastError = ENOMEM;
            return 0;
        }
        *reinterpret_cast<wchar_t**>(buffer) = target;
    } else if (needed > size) {
        // Windows stores nothing when the text does not fit.
        if (size > 0) buffer[0] = L'\0';
        lastError = ERANGE;
        return 0;
    }
    std::wmemcpy(target, text.c_str(), needed);
    return static_cast<DWORD>(text.size());
}

void* LocalFree(void* memory) {
    std::free(memory);
    return nullptr;
}

DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        lastError = EINVAL;
        return 0;
    }
    std::wstring path;
    if (module == nullptr) {
        {
            std::lock_guard<std::mutex> lock(seamMutex);
            path = executablePathOverride;
        }
        if (path.empty()) {
            std::vector<char> link(4096);
            for (;;) {
                const ssize_t length = readlink("/proc/self/exe", link.data(), link.size());
                if (length < 0) {
                    lastError = static_cast<DWORD>(errno);
                    return 0;
                }
                if (static_cast<std::size_t>(length) < link.size()) {
                    path = Utf8ToWide(std::string(link.data(), static_cast<std::size_t>(length)));
                    break;
                }
                link.resize(link.size() * 2);
            }
        }
    } else {
        link_map* map = nullptr;
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
            map->l_name == nullptr || map->l_name[0] == '\0') {
            lastError = EINVAL;
            return 0;
        }
        path = Utf8ToWide(map->l_name);
    }
    const std::size_t copied = path.size() < size ? path.size() : size - 1;
    std::wmemcpy(buffer, path.data(), copied);
    buffer[copied] = L'\0';
    if (copied < path.size()) lastError = ERANGE;
    return static_cast<DWORD>(copied);
}

namespace platform {

std::string LastLoadErrorText() {
    return lastLoadError;
}

void SetExecutablePathForTest(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(seamMutex);
    executablePathOverride = path;
}

std::wstring ProgramFolder() {
    {
        std::lock_guard<std::mutex> lock(seamMutex);
        if (!programFolder.empty()) return programFolder;
    }
    // Linux paths run far beyond Windows' 260 characters, so the buffer is
    // the system's path limit; a path that fills it may have been cut and
    // counts as unreadable, since its "folder" would be some ancestor of the
    // real one.
    constexpr DWORD kPathCapacity = 4096;
    std::vector<wchar_t> path(kPathCapacity);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), kPathCapacity);
    if (length == 0 || length >= kPathCapacity - 1) return {};
    const std::wstring full(path.data(), length);
    const std::size_t slash = full.find_last_of(L"/\\");
    if (slash == std::wstring::npos) return {};
    return full.substr(0, slash + 1);
}

void SetProgramFolder(const std::wstring& folder) {
    std::lock_guard<std::mutex> lock(seamMutex);
    programFolder = folder;
    if (!programFolder.empty() && programFolder.back() != L'/') programFolder += L'/';
}

std::wstring MapFixedFolder(const std::wstring& windowsPath) {
    std::wstring rest = windowsPath;
    for (wchar_t& c : rest) {
        if (c == L'\\') c = L'/';
    }
    wchar_t letter = 0;
    if (rest.size() >= 2 && rest[1] == L':' && std::iswalpha(rest[0]) && rest[0] < 0x80) {
        letter = rest[0];
        rest.erase(0, 2);
    } else if (!rest.empty() && rest[0] == L'/' && (rest.size() < 2 || rest[1] != L'/')) {
        letter = L'C';  // the root of the current drive, which is C for the host
    } else {
        return rest;
    }
    // Resolve the parts by name, as Windows does: ".." at the root stays at
    // the root, so a fixed path can never leave the drive's folder.
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = rest.find(L'/', start);
        const std::wstring part =
            rest.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    std::wstring mapped = DriveRoot(letter);
    while (!mapped.empty() && mapped.back() == L'/') mapped.pop_back();
    for (const std::wstring& part : parts) {
        mapped += L'/';
        mapped += part;
    }
    // A folder written with its trailing separator keeps it, so that a name
    // appended to it lands inside.
    if (mapped.empty() || (!parts.empty() && rest.back() == L'/')) mapped += L'/';
    return mapped;
}

void SetDriveRootForTest(const std::wstring& root) {
    std::lock_guard<std::mutex> lock(seamMutex);
    driveCRootOverride = root;
}

}  // namespace platform

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE instance) {
    state.hModule = instance;
    state.bInitialized = TRUE;
    return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state) {
    state.bInitialized = FALSE;
}

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state) : state_(&state) {}

CDynLinkLibrary::~CDynLinkLibrary() {
    state_ = nullptr;
}
