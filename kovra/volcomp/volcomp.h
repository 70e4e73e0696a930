#pragma once
// Volumetric compensation: the interface every method implements, the
// factory that makes the configured one, and the identity method.
//
// Coordinates are millimetres in the arm's axes. LoadCompensation and
// destruction run on the host's user-interface thread; the compensation calls
// come from the arm reader thread only, never overlapping either.

#include "kovra/geometry/point3.h"

class CMachineInterface;
class CQMXpart_program;

class Volcomp {
public:
    Volcomp() = default;
    Volcomp(const Volcomp&) = delete;
    Volcomp& operator=(const Volcomp&) = delete;

    // Reads the method's data; sets valid; returns the method's result code.
    virtual int LoadCompensation(const wchar_t* fileName, int arm2CompMode) = 0;
    // Corrects a position read from the machine. in and out may be the same.
    virtual void CompensateFromCMM(CPoint3 probe, CPoint3* in, CPoint3* out) = 0;
    // The opposite direction.
    virtual void CompensateToCMM(CPoint3 probe, CPoint3* in, CPoint3* out) = 0;
    virtual ~Volcomp() = default;

    // Stores the factory's parameters and clears valid.
    void SetParameters(CMachineInterface* machineIn, CQMXpart_program* partProgramIn,
                       int usingOldWcompens32In, int rotabPresentIn, int rotabFlag2In,
                       int wCompensModeIn, CPoint3 volOffsetIn);
    int IsValid() const { return valid; }

protected:
    // "CMM=%s" text of the machine.
    const wchar_t* MachineName() const;

    int valid = 0;
    int wCompensMode = 0;
    CPoint3 volOffset;
    int usingOldWcompens32 = 0;
    int rotabPresent = 0;
    int rotabFlag2 = 0;
    CQMXpart_program* partProgram = nullptr;
    CMachineInterface* machine = nullptr;
};

// The identity method (number 0).
class NullVolcomp : public Volcomp {
public:
    int LoadCompensation(const wchar_t* fileName, int arm2CompMode) override;
    void CompensateFromCMM(CPoint3 probe, CPoint3* in, CPoint3* out) override;
    void CompensateToCMM(CPoint3 probe, CPoint3* in, CPoint3* out) override;
};

// Makes, parameterises and loads the method nMethod (0, 11 to 14). Null when
// no usable method could be made; the method or the factory has shown why.
Volcomp* InitializeVolcomp(int nMethod, CMachineInterface* machine, CQMXpart_program* partProgram,
                           int usingOldWcompens32, int rotabPresent, int rotabFlag2,
                           int wCompensMode, CPoint3 volOffset, const wchar_t* compensFileName,
                           int arm2CompMode);
// Logs and destroys; accepts null.
void CloseVolcomp(Volcomp* method);
