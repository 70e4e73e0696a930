#pragma once
// EptVolcomp: compensation method 13, the axis error tables of "compens.dat"
// with the sync values of "SyncValue.dat", evaluated by EvaluateVolComp.
//
// The evaluation works on four values: x, y, z and s, the position of the
// second X drive. s travels in the x coordinate of the other point:
// CompensateFromCMM reads it from out before overwriting out, and
// CompensateToCMM writes it back into in. When in and out are the same point
// (the driver's own calls), s is x.
//
// The method holds the table set its load published, so a later load (a
// repeated driver_initialize) never changes the tables under a reader that
// still evaluates this method. Loading runs on the host's user-interface
// thread; the compensation calls on the arm reader thread, with no lock.

#include <memory>

#include "kovra/volcomp/ept/compens_tables.h"
#include "kovra/volcomp/volcomp.h"

class EptVolcomp : public Volcomp {
public:
    // Reads the tables (fileName: "compens.dat" from the factory). Returns
    // ReadCompensationFile's result: 1 loaded; -1 missing file, -2 too short,
    // -3 bad axis header, each after a message box whose text is host string
    // 44003 (for -1) or 44004, a line feed and string 44005. arm2CompMode is
    // not used.
    int LoadCompensation(const wchar_t* fileName, int arm2CompMode) override;
    // Machine coordinates to the tables' frame: volOffset is removed and not
    // added back. s is taken from out's x before out is written.
    void CompensateFromCMM(CPoint3 probe, CPoint3* in, CPoint3* out) override;
    // The tables' frame to machine coordinates: volOffset is added. s is
    // taken from out's x (the tables' frame) and comes back, in machine
    // coordinates, in in's x; when in and out are the same point the point
    // keeps its compensated x and s is dropped.
    void CompensateToCMM(CPoint3 probe, CPoint3* in, CPoint3* out) override;

    // The set this method evaluates: the one its load left current (all
    // zero before a load).
    const CompensTables& Tables() const;

private:
    std::shared_ptr<const CompensTables> tables;
};
