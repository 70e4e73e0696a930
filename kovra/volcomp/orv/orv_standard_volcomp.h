#pragma once
// OrvStandardVolcomp: compensation method 11, the three-record error file.
//
// The file named by the setting CompensFileName is read into the module-wide
// ORV store (orv_store.h); each position is shifted by volOffset and
// corrected from the store with the probe vector.

#include "kovra/volcomp/volcomp.h"

class OrvStandardVolcomp : public Volcomp {
public:
    // Reads fileName into the ORV store (arm2CompMode is not used). Returns
    // OrvReadCompFile's result: 1 loaded; -1, -2 or -3 after message box
    // 44342.
    int LoadCompensation(const wchar_t* fileName, int arm2CompMode) override;
    // out = correction of (in - volOffset). in and out may be the same.
    void CompensateFromCMM(CPoint3 probe, CPoint3* in, CPoint3* out) override;
    // out = (in with the correction taken off) + volOffset.
    void CompensateToCMM(CPoint3 probe, CPoint3* in, CPoint3* out) override;
};
