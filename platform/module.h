#pragma once
// Run-time library loading, the last-error code and system error texts, the
// running executable's path, fixed Windows folders, and the class library's
// extension-module start.

#include <cstdarg>
#include <string>

#include "platform/types.h"

// LoadLibraryW("X.dll") opens libX.so in the standard search order of the
// run-time loader (never the current folder); "X" without an extension is
// read as "X.dll", as on Windows; a name with another extension is looked up
// as written. A name with a folder ("/" or "\\") is opened as given, with
// backslashes turned into slashes. On failure it returns null and sets the
// last-error code: ENOENT when no such file was found, EACCES when it could
// not be read, ENOEXEC when it is no loadable library, EINVAL for a null or
// empty name.
PLATFORM_API HMODULE LoadLibraryW(const wchar_t* fileName);
// Null and last error ENOSYS when the module has no such symbol; null and
// EINVAL for a null module or name.
PLATFORM_API FARPROC GetProcAddress(HMODULE module, const char* procName);
PLATFORM_API BOOL FreeLibrary(HMODULE module);

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

// The loaded module that holds an address: only the form with
// GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS is supported, moduleName being any
// address inside the module (a function of it). With
// GET_MODULE_HANDLE_EX_FLAG_PIN the module stays loaded until the process
// ends, however often it is freed. Without PIN or UNCHANGED_REFCOUNT the call
// counts as one more load, to be matched by FreeLibrary, as on Windows.
// FALSE and last error EINVAL without FROM_ADDRESS or with null arguments,
// ENOENT when no loaded module holds the address.
PLATFORM_API BOOL GetModuleHandleExW(DWORD flags, const wchar_t* moduleName, HMODULE* module);

// The calling thread's last-error code. Codes are the system's (errno) codes.
PLATFORM_API DWORD GetLastError();
PLATFORM_API void SetLastError(DWORD code);

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

// Only FORMAT_MESSAGE_FROM_SYSTEM is supported. The text ends in "\r\n" as on
// Windows. With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really a wchar_t**
// that receives a buffer to release with LocalFree. Returns the number of
// characters, 0 (and no text) for a code the system does not know.
PLATFORM_API DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId,
                                  DWORD languageId, wchar_t* buffer, DWORD size, va_list* args);
PLATFORM_API void* LocalFree(void* memory);

// Module null: the full path of the running executable (/proc/self/exe);
// otherwise the path the loaded module was opened from.
// Returns the number of characters copied, cut to size - 1; 0 on failure.
PLATFORM_API DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);

namespace platform {

// The run-time loader's own text for the calling thread's last failed
// LoadLibraryW or GetProcAddress (empty when none failed yet).
PLATFORM_API std::string LastLoadErrorText();

// Test seam: makes GetModuleFileNameW(null, ...) report this path; an empty
// path restores the real one.
PLATFORM_API void SetExecutablePathForTest(const std::wstring& path);

// The folder a program keeps its own files in, "beside the executable" (the
// driver's debug log), with its trailing separator: the folder the host gave
// with SetProgramFolder, else the running executable's folder; empty when the
// executable's path cannot be read.
PLATFORM_API std::wstring ProgramFolder();
// The host's choice of that folder: an installed program's folder (/usr/bin)
// is not the user's to write in. Empty: the executable's folder again.
// Called by the host before the driver starts, from any thread.
PLATFORM_API void SetProgramFolder(const std::wstring& folder);

// Maps a fixed Windows path such as "c:\\sedro\\comp.dat" to this machine:
// the drive's root comes from the environment variable KOVRA_DRIVE_C (default
// /var/lib/kovra/drive_c; other letters likewise KOVRA_DRIVE_D and
// /var/lib/kovra/drive_d), the letter in either case; backslashes become
// slashes, and "." and ".." are resolved by name without climbing above the
// drive's root, as Windows does. A path that starts at a root without a
// letter ("\\sedro") counts as drive C's; any other path keeps its text,
// with slashes.
PLATFORM_API std::wstring MapFixedFolder(const std::wstring& windowsPath);
// Test seam: overrides the root of drive C; empty restores the default.
PLATFORM_API void SetDriveRootForTest(const std::wstring& root);

}  // namespace platform

// Extension-module start: nothing to register on this platform, but the
// calls stay so that the driver's attach path reads as on Windows.
struct AFX_EXTENSION_MODULE {
    BOOL bInitialized = FALSE;
    HMODULE hModule = nullptr;
};

PLATFORM_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE instance);
PLATFORM_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state);

class PLATFORM_API CDynLinkLibrary {
public:
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state);
    virtual ~CDynLinkLibrary();

private:
    AFX_EXTENSION_MODULE* state_;
};
