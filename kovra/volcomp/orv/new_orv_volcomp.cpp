/*
 * Forwards each position to an external library that is opened at run time, with volOffset taken
 * off before the call from the machine and added after the call to it. LoadCompensation has to run
 * first: it fills the library handle and three entry points, then InitAndSetMode initialises the
 * library and sets its mode, in that order. The point calls use only the COMPENSA pointer, and
 * while it is null they apply the offset alone. These members are plain fields with no lock, so a
 * load must not overlap a point call on the same object.
 */
#include "kovra/volcomp/orv/new_orv_volcomp.h"

#include <cstdint>

#include "kovra/host/host.h"
#include "kovra/host/string_ids.h"
#include "kovra/terminal/terminal.h"
#include "platform/format.h"
#include "platform/module.h"

namespace {

constexpr const wchar_t* kOlderLibrary = L"wcompens32.dll";
constexpr const wchar_t* kNewerLibrary = L"wcompens32_2.dll";

// Test-only replacements of the two names; empty: the real ones.
std::wstring olderNameForTest;
std::wstring newerNameForTest;

// Gives %Ix in the trace the pointer-sized integer it expects; an entry point that was not found
// prints as 0.
std::uintptr_t Address(FARPROC entry) {
    return reinterpret_cast<std::uintptr_t>(entry);
}

const wchar_t* OrEmpty(const wchar_t* text) {
    return text != nullptr ? text : L"";
}

}  // namespace

// Each generation has its own replacement name, so replacing one leaves the other on its real
// library.
std::wstring NewOrvVolcomp::LibraryName(int usingOldWcompens32In) {
    if (usingOldWcompens32In != 0) {
        return olderNameForTest.empty() ? kOlderLibrary : olderNameForTest;
    }
    return newerNameForTest.empty() ? kNewerLibrary : newerNameForTest;
}

void NewOrvVolcomp::SetLibraryNamesForTest(const std::wstring& olderName,
                                           const std::wstring& newerName) {
    olderNameForTest = olderName;
    newerNameForTest = newerName;
}

int NewOrvVolcomp::LoadCompensation(const wchar_t* fileName, int arm2CompMode) {
    // Only InitAndSetMode replaces this -1, so a missing library or entry point ends with valid at
    // 0.
    int result = -1;
    // Cleared before the attempt, so a repeated load that fails early leaves no entry point of the
    // previous library in use.
    library = nullptr;
    initCompens = nullptr;
    setCompensMode = nullptr;
    compensa = nullptr;

    const std::wstring libraryName = LibraryName(usingOldWcompens32);
    library = LoadLibraryW(libraryName.c_str());
    if (library == nullptr) {
        // Taken before anything else can change the thread's last error.
        const DWORD error = GetLastError();
        debug.Print(L"CMM=%s can't load new orv comp dll (%s)\n", MachineName(),
                    libraryName.c_str());
        debug.PrintSystemError(error);
        const std::wstring message =
            LoadHostString(IDS_KOVRA_VOLCOMP_FAILED) + L"\nLoadLibrary failed for " + libraryName;
        QMXMessageBox(partProgram, message.c_str(), 0, global_EmptyDialog, 0);
    } else {
        // Each failed lookup adds its own line and the search goes on, so one box names all the
        // missing entry points. The text is dropped when all three are found.
        std::wstring message = LoadHostString(IDS_KOVRA_VOLCOMP_FAILED);
        debug.Print(L"CMM=%s loaded new orv comp dll (%s), looking for subs in dll\n",
                    MachineName(), libraryName.c_str());
        initCompens = GetProcAddress(library, "InitCompens");
        if (initCompens == nullptr) message += L"\nGetProcAddress failed for InitCompens";
        setCompensMode = GetProcAddress(library, "SetCompensMode");
        if (setCompensMode == nullptr) message += L"\nGetProcAddress failed for SetCompensMode";
        compensa = GetProcAddress(library, "COMPENSA");
        if (compensa == nullptr) message += L"\nGetProcAddress failed for COMPENSA";
        debug.Print(
            L"CMM=%s Subroutine addresses Initcompens=%Ix SetCompensMode=%Ix COMPENSA=%Ix\n",
            MachineName(), Address(initCompens), Address(setCompensMode), Address(compensa));
        if (initCompens != nullptr && setCompensMode != nullptr && compensa != nullptr) {
            result = InitAndSetMode(fileName, arm2CompMode);
        } else {
            QMXMessageBox(partProgram, message.c_str(), 0, global_EmptyDialog, 0);
        }
    }

    valid = result >= 0 ? 1 : 0;
    return result;
}

// Both pointers are tested before either call, so the library is not initialised when its mode
// could not be set.
int NewOrvVolcomp::InitAndSetMode(const wchar_t* fileName, int arm2CompMode) {
    if (initCompens == nullptr || setCompensMode == nullptr) return -1;
    std::wstring message = LoadHostString(IDS_KOVRA_VOLCOMP_FAILED);
    const int armNumber = arm2CompMode != 0 ? 2 : 1;
    debug.Print(L"CMM=%s ORV WCOMPENS32 compensation file name=%s , Arm number=%d\n", MachineName(),
                OrEmpty(fileName), armNumber);

    // The library takes the name as narrow text, UTF-8 on this system.
    const std::string narrowName = fileName != nullptr ? WideToUtf8(fileName) : std::string();
    // Points into narrowName, which must outlive the InitCompens call. A null file name stays null
    // and does not become an empty string.
    const char* narrow = fileName != nullptr ? narrowName.c_str() : nullptr;

    int r;
    // The flag that chose the library name also chooses the call form. The two must agree, because
    // the forms take different argument lists and the cast hides a mismatch from the compiler.
    if (usingOldWcompens32 != 0) {
        r = reinterpret_cast<InitCompensOlderForm>(initCompens)(narrow, armNumber);
        debug.Print(L"CMM=%s ORV InitCompens (older format) results=%d\n", MachineName(), r);
    } else {
        r = reinterpret_cast<InitCompensNewerForm>(initCompens)(nullptr, narrow, armNumber);
        debug.Print(L"CMM=%s ORV InitCompens (newer format) results=%d\n", MachineName(), r);
    }
    // Both results collect in one text: if InitCompens returns 0 and SetCompensMode returns -2,
    // the box shows both lines and -2 goes back to the caller.
    message += FormatWideString(L"\nInitCompens return=%d", r);
    if (r < 0) {
        QMXMessageBox(partProgram, message.c_str(), 0, global_EmptyDialog, 0);
        return r;
    }

    double values[3] = {0.0, 0.0, 0.0};
    r = reinterpret_cast<SetCompensModeEntry>(setCompensMode)(wCompensMode, values);
    message += FormatWideString(L"\nSetCompensMode return=%d", r);
    debug.Print(L"CMM=%s ORV SetCompensMode  WCompensMode=%d  results=%d\n", MachineName(),
                wCompensMode, r);
    if (r < 0) QMXMessageBox(partProgram, message.c_str(), 0, global_EmptyDialog, 0);
    return r;
}

void NewOrvVolcomp::CompensateFromCMM(CPoint3 probe, CPoint3* in, CPoint3* out) {
    if (debug.Writing())
        debug.Printf(
            L"NewOrvVolcomp Entering CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
    // Working on a copy leaves in untouched until out is written. With in->x 10 and volOffset.x 3,
    // COMPENSA receives 7.
    CPoint3 p = *in - volOffset;
    if (compensa != nullptr) reinterpret_cast<CompensaEntry>(compensa)(0, probe, p);
    *out = p;
    if (debug.Writing())
        debug.Printf(
            L"NewOrvVolcomp: exiting CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
}

void NewOrvVolcomp::CompensateToCMM(CPoint3 probe, CPoint3* in, CPoint3* out) {
    if (debug.Writing())
        debug.Printf(
            L"NewOrvVolcomp Entering CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
    // The offset goes on last because the library works in coordinates without it: 7 goes in, and
    // 3 is added to what comes back.
    CPoint3 q = *in;
    if (compensa != nullptr) reinterpret_cast<CompensaEntry>(compensa)(1, probe, q);
    *out = q + volOffset;
    if (debug.Writing())
        debug.Printf(
            L"NewOrvVolcomp Exiting CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
}
