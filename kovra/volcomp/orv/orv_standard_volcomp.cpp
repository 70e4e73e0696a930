/*
 * Corrects points with error tables kept in a store shared by the whole module, not in the object,
 * so a load through one object changes what every other object of this class corrects with.
 * Loading fills the store, and the point calls then pass a copy of the position through
 * OrvCorrect.
 */
#include "kovra/volcomp/orv/orv_standard_volcomp.h"

#include "kovra/host/host.h"
#include "kovra/host/string_ids.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/orv/orv_store.h"

int OrvStandardVolcomp::LoadCompensation(const wchar_t* fileName, int) {
    debug.Print(L"CMM=%s OrvStandardVolcomp FileName=:%s:\n", MachineName(),
                fileName != nullptr ? fileName : L"");
    const int rc = OrvReadCompFile(fileName);
    debug.Print(L"CMM=%s ORV OrvReadCompFile results=%d\n", MachineName(), rc);
    if (rc != kOrvLoaded) {
        QMXMessageBox(partProgram, IDS_KOVRA_VOLCOMP_FAILED, 0, global_EmptyDialog, 0);
    }
    // After -1 or -2 the store keeps its earlier state; after -3, records ahead of the bad one may
    // already be in force.
    valid = rc == kOrvLoaded ? 1 : 0;
    return rc;
}

void OrvStandardVolcomp::CompensateFromCMM(CPoint3 probe, CPoint3* in, CPoint3* out) {
    if (debug.Writing())
        debug.Printf(
            L"OrvStandardVolcomp Entering CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf "
            L"%lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
    CPoint3 p = *in - volOffset;
    // Direction 1 adds the displacement: 105 with an offset of 5 enters as 100, and 2000
    // nanometres make it 100.002.
    OrvCorrect(probe, p, 1);
    *out = p;
    if (debug.Writing())
        debug.Printf(
            L"OrvStandardVolcomp: exiting CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf "
            L"%lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
}

void OrvStandardVolcomp::CompensateToCMM(CPoint3 probe, CPoint3* in, CPoint3* out) {
    if (debug.Writing())
        debug.Printf(
            L"OrvStandardVolcomp Entering CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf "
            L"%lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
    CPoint3 q = *in;
    // Direction 0 subtracts the displacement looked up at q itself, without iterating: 100 becomes
    // 99.998, then 104.998 with the offset.
    OrvCorrect(probe, q, 0);
    *out = q + volOffset;
    if (debug.Writing())
        debug.Printf(
            L"OrvStandardVolcomp Exiting CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf "
            L"%lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
}
