#include "kovra/volcomp/ept/ept_volcomp.h"

#include <string>

#include "kovra/host/host.h"
#include "kovra/host/string_ids.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/ept/ept_eval.h"

const CompensTables& EptVolcomp::Tables() const {
    static const CompensTables kEmpty;
    return tables != nullptr ? *tables : kEmpty;
}

int EptVolcomp::LoadCompensation(const wchar_t* fileName, int) {
    debug.Print(L"CMM=%s EPT_Volcomp FileName=:%s:\n", MachineName(),
                fileName != nullptr ? fileName : L"");
    std::shared_ptr<const CompensTables> loaded;
    const int rc = ReadCompensationFile(fileName, &loaded);
    debug.Print(L"CMM=%s EPT ReadCompensationFile results=%d\n", MachineName(), rc);

    if (rc < 0) {
        std::wstring text = LoadHostString(rc == kCompensCannotOpen ? IDS_KOVRA_EPT_FILE_MISSING
                                                                    : IDS_KOVRA_EPT_FILE_BAD);
        text += L"\n";
        text += LoadHostString(IDS_KOVRA_EPT_ADVICE);
        debug.Print(L"CMM=%s %s", MachineName(), text.c_str());
        QMXMessageBox(partProgram, text.c_str(), 0, global_EmptyDialog, 0);
    }

    if (rc == kCompensRead) tables = std::move(loaded);
    valid = rc == kCompensRead ? 1 : 0;
    return rc;
}

void EptVolcomp::CompensateFromCMM(CPoint3 probe, CPoint3* in, CPoint3* out) {
    // One test of the log for both lines: a point's trace is whole or absent.
    const bool tracing = debug.Writing();
    if (tracing)
        debug.Printf(L"EptVolcomp Entering CompensateFromCMM with in=(%lf %lf %lf %lf)\n", in->x,
                     in->y, in->z, out->x);
    double values[4] = {in->x - volOffset.x, in->y - volOffset.y, in->z - volOffset.z,
                        out->x - volOffset.x};
    EvaluateVolComp(Tables(), probe, values, true);
    // The corrected point stays in the tables' frame; the updated s is not
    // needed by a reading.
    out->x = values[0];
    out->y = values[1];
    out->z = values[2];
    if (tracing)
        debug.Printf(
            L"EptVolcomp: exiting CompensateFromCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
}

void EptVolcomp::CompensateToCMM(CPoint3 probe, CPoint3* in, CPoint3* out) {
    // s travels in the other point's x here too, as in CompensateFromCMM;
    // the model only uses it to hand it back unless it derives s from the
    // sync values.
    double values[4] = {in->x, in->y, in->z, out->x};
    if (debug.Writing())
        debug.Printf(
            L"EptVolcomp Entering CompensateToCMM with in=(%lf %lf %lf), out=(%lf %lf %lf)\n",
            in->x, in->y, in->z, out->x, out->y, out->z);
    EvaluateVolComp(Tables(), probe, values, false);
    out->x = values[0] + volOffset.x;
    out->y = values[1] + volOffset.y;
    out->z = values[2] + volOffset.z;
    // One point cannot carry both x and s: it keeps the compensated x.
    if (in != out) in->x = values[3] + volOffset.x;
    if (debug.Writing())
        debug.Printf(L"EptVolcomp Exiting CompensateToCMM with out=(%lf %lf %lf %lf)\n", out->x,
                     out->y, out->z, in->x);
}
