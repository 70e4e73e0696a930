/*
 * Adapts a grid map to the compensation interface. A load hands the file to the map's reader,
 * reports a failure to the host and turns the result code into valid. Each compensation call takes
 * volOffset off the probe vector and lets the map compute the corrected position; the two
 * directions differ only in the constant they pass. Without a map, positions pass through
 * unchanged.
 */
#include "kovra/volcomp/qnw/qnw_volcomp.h"

#include <new>

#include "kovra/host/host.h"
#include "kovra/host/string_ids.h"
#include "kovra/terminal/terminal.h"

// A failed allocation leaves map null instead of throwing from the constructor; it surfaces at
// load time as kCannotOpen.
QnwVolcomp::QnwVolcomp() : map(new (std::nothrow) CompMap) {}

QnwVolcomp::~QnwVolcomp() = default;

int QnwVolcomp::LoadCompensation(const wchar_t* fileName, int) {
    const int rc = map != nullptr ? map->ReadCompMap(fileName) : CompMap::kCannotOpen;
    debug.Print(L"CMM=%s QNW_Volcomp Filename=[%s], nResult=%d\n", MachineName(),
                fileName != nullptr ? fileName : L"", rc);
    if (rc <= 0) {
        send_message(machine, IDS_KOVRA_NO_COMPMAP, 0, -1);
        QMXMessageBox(partProgram, IDS_KOVRA_VOLCOMP_FAILED, 0, global_EmptyDialog, 0);
    } else if (rotabPresent != 0 && rotabFlag2 == 0 && map->hasRotaryData != 0) {
        // Only noted: the rotary tables are kept, and the error model does
        // not use them.
        debug.Print(L"CMM=%s Q&W volcomp - rotab present and compmap includes rotary comp data\n",
                    MachineName());
    }
    // Both 0 (cannot open) and -1 (bad counts) leave valid at 0, on which InitializeVolcomp
    // deletes the object. A file that ends early still returns 1 and counts as valid.
    valid = rc > 0 ? 1 : 0;
    return rc;
}

void QnwVolcomp::CompensateFromCMM(CPoint3 probe, CPoint3* in, CPoint3* out) {
    if (debug.Writing())
        debug.Printf(
            L"QnwVolcomp Entering CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
    // The corrected point is complete before it is assigned, so in and out can be one object; the
    // exit trace then prints the corrected values for both.
    if (map != nullptr) {
        const CPoint3 p = probe - volOffset;
        *out = map->CompensatePoint(CompMap::kFromMachine, *in, p);
    } else {
        *out = *in;
    }
    if (debug.Writing())
        debug.Printf(
            L"QnwVolcomp: exiting CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
}

void QnwVolcomp::CompensateToCMM(CPoint3 probe, CPoint3* in, CPoint3* out) {
    if (debug.Writing())
        debug.Printf(
            L"QnwVolcomp Entering CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
    if (map != nullptr) {
        const CPoint3 p = probe - volOffset;
        *out = map->CompensatePoint(CompMap::kToMachine, *in, p);
    } else {
        *out = *in;
    }
    if (debug.Writing())
        debug.Printf(
            L"QnwVolcomp Exiting CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n", in->x,
            in->y, in->z, out->x, out->y, out->z);
}
