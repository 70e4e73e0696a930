#include "kovra/volcomp/qnw/qnw_volcomp.h"

#include <new>

#include "kovra/host/host.h"
#include "kovra/host/string_ids.h"
#include "kovra/terminal/terminal.h"

namespace {

// The log lines of one direction, on entry and on exit.
struct Trace {
    const wchar_t* entering;
    const wchar_t* exiting;
};

constexpr Trace kFromCmmTrace = {
    L"QnwVolcomp Entering CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
    L"QnwVolcomp: exiting CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n"};
constexpr Trace kToCmmTrace = {
    L"QnwVolcomp Entering CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
    L"QnwVolcomp Exiting CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n"};

// Both directions: the map's correction of in, written to out, between the
// direction's two log lines; without a map out is in.
// Inlined into both: the pair is one piece of source, not one more call.
[[gnu::always_inline]] inline void Correct(int direction, const Trace& trace, const CompMap* map,
                                           const CPoint3& volOffset, const CPoint3& probe,
                                           CPoint3* in, CPoint3* out) {
    // The log as found on entry serves both lines: a point's trace is whole
    // or absent.
    const bool tracing = debug.Writing();
    if (tracing) debug.Printf(trace.entering, in->x, in->y, in->z, out->x, out->y, out->z);
    if (map != nullptr) {
        map->CompensatePoint(direction, *in, probe - volOffset, out);
    } else {
        *out = *in;
    }
    if (tracing) debug.Printf(trace.exiting, in->x, in->y, in->z, out->x, out->y, out->z);
}

}  // namespace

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
    Correct(CompMap::kFromMachine, kFromCmmTrace, map.get(), volOffset, probe, in, out);
}

void QnwVolcomp::CompensateToCMM(CPoint3 probe, CPoint3* in, CPoint3* out) {
    Correct(CompMap::kToMachine, kToCmmTrace, map.get(), volOffset, probe, in, out);
}
