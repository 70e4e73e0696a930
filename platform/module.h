#pragma once
// Run-time library loading, the last-error code and system error texts, the
// running executable's path, fixed Windows folders, and the class library's
// extension-module start.

#include <cstdarg>
#include <string>

#include "platform/types.h"

// LoadLibraryW("X.dll") opens libX.so in the standard search order of the
// run-time loader (never the current folder); a name with a folder is opened
// as given. On failure it returns null and sets the last-error code.
PLATFORM_API HMODULE LoadLibraryW(const wchar_t* fileName);
PLATFORM_API FARPROC GetProcAddress(HMODULE module, const char* procName);
PLATFORM_API BOOL FreeLibrary(HMODULE module);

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

// Module null: the full path of the running executable (/proc/self/exe).
// Returns the number of characters copied, cut to size - 1; 0 on failure.
PLATFORM_API DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);

namespace platform {

// Test seam: makes GetModuleFileNameW(null, ...) report this path; an empty
// path restores the real one.
PLATFORM_API void SetExecutablePathForTest(const std::wstring& path);

// Maps a fixed Windows path such as "c:\\sedro\\comp.dat" to this machine:
// the drive's root comes from the environment variable KOVRA_DRIVE_C (default
// documented in the platform's README), backslashes become slashes.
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
