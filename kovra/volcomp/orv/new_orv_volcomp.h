#pragma once
// NewOrvVolcomp: compensation method 12, the external compensation library.
//
// The method does no arithmetic of its own. It loads the library of the
// chosen generation at run time ("wcompens32.dll" with the older calling form
// of InitCompens when usingOldWcompens32 is set, else "wcompens32_2.dll" with
// the newer form; on this platform libwcompens32.so and libwcompens32_2.so
// in the loader's search order), hands it the data file and the arm number,
// sets its mode and passes every point through its COMPENSA. The library
// stays loaded for the rest of the process.

#include <string>

#include "kovra/volcomp/volcomp.h"
#include "platform/types.h"

// The library's exports: plain C functions, the caller removes the arguments.
extern "C" {
// Older form: the data file name (narrow, UTF-8; null when there is none)
// and the arm number (1 or 2). Below 0: failure.
using InitCompensOlderForm = int (*)(const char* fileName, int armNumber);
// Newer form: a reserved pointer-sized value (always null), then as above.
using InitCompensNewerForm = int (*)(void* reserved, const char* fileName, int armNumber);
// The mode and three doubles (always zero from the driver). Below 0: failure.
using SetCompensModeEntry = int (*)(int mode, double* values);
// Direction 0 from the machine, 1 to the machine; the probe vector and the
// position (three doubles each, mm), the position corrected in place. The
// result is not used.
using CompensaEntry = int (*)(int direction, double* probe, double* position);
}

class NewOrvVolcomp : public Volcomp {
public:
    // Loads the library and initialises it with fileName and the arm number
    // (2 when arm2CompMode is non-zero, else 1). Returns -1 when the library
    // or one of its entry points is missing, else InitAndSetMode's result;
    // valid when that is 0 or above. Every failure shows one message box.
    int LoadCompensation(const wchar_t* fileName, int arm2CompMode) override;
    // out = COMPENSA(0) of (in - volOffset). in and out may be the same.
    void CompensateFromCMM(CPoint3 probe, CPoint3* in, CPoint3* out) override;
    // out = COMPENSA(1) of in, plus volOffset.
    void CompensateToCMM(CPoint3 probe, CPoint3* in, CPoint3* out) override;

    // InitCompens in the form of the library's generation, then, when it
    // succeeded, SetCompensMode with wCompensMode. Returns the last result;
    // a result below 0 shows one message box with the results so far. Needs
    // the entry points that LoadCompensation found.
    int InitAndSetMode(const wchar_t* fileName, int arm2CompMode);

    // The library names loaded for each generation: "wcompens32.dll" and
    // "wcompens32_2.dll".
    static std::wstring LibraryName(int usingOldWcompens32);

    // Test seam: loads these names instead of the two above (a name with a
    // folder is opened as given). Empty names restore the real ones. Not for
    // use outside tests; call before LoadCompensation, on its thread.
    static void SetLibraryNamesForTest(const std::wstring& olderName,
                                       const std::wstring& newerName);

    // What the load set up, for tools that show it: the library (null until
    // loaded), its generation (non-zero: the older form) and the mode.
    HMODULE Library() const { return library; }
    int UsesOlderForm() const { return usingOldWcompens32; }
    int Mode() const { return wCompensMode; }

private:
    HMODULE library = nullptr;
    FARPROC initCompens = nullptr;
    FARPROC setCompensMode = nullptr;
    FARPROC compensa = nullptr;
};
