/*
 * Builds a compensation method from its number, loads it and later destroys it. InitializeVolcomp
 * finds the table entry, settles the file name, creates the object and calls SetParameters before
 * LoadCompensation, because a load may report through the machine and part program stored there.
 * The valid flag decides whether the caller receives the object, which it then releases through
 * CloseVolcomp.
 */
#include "kovra/volcomp/volcomp.h"

#include "kovra/host/host.h"
#include "kovra/host/machine_name.h"
#include "kovra/host/string_ids.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/method_table.h"

void Volcomp::SetParameters(CMachineInterface* machineIn, CQMXpart_program* partProgramIn,
                            int usingOldWcompens32In, int rotabPresentIn, int rotabFlag2In,
                            int wCompensModeIn, CPoint3 volOffsetIn) {
    machine = machineIn;
    partProgram = partProgramIn;
    usingOldWcompens32 = usingOldWcompens32In;
    rotabPresent = rotabPresentIn;
    rotabFlag2 = rotabFlag2In;
    wCompensMode = wCompensModeIn;
    volOffset = volOffsetIn;
    // Cleared last among the parameters, so a method counts as usable only after a load that
    // follows this call.
    valid = 0;
}

const wchar_t* Volcomp::MachineName() const {
    return MachineNameOf(machine);
}

int NullVolcomp::LoadCompensation(const wchar_t*, int) {
    valid = 1;
    return 1;
}

void NullVolcomp::CompensateFromCMM(CPoint3, CPoint3* in, CPoint3* out) {
    out->x = in->x;
    out->y = in->y;
    out->z = in->z;
}

void NullVolcomp::CompensateToCMM(CPoint3, CPoint3* in, CPoint3* out) {
    out->x = in->x;
    out->y = in->y;
    out->z = in->z;
}

Volcomp* InitializeVolcomp(int nMethod, CMachineInterface* machine, CQMXpart_program* partProgram,
                           int usingOldWcompens32, int rotabPresent, int rotabFlag2,
                           int wCompensMode, CPoint3 volOffset, const wchar_t* compensFileName,
                           int arm2CompMode) {
    const VolcompMethodEntry* entry = FindVolcompMethod(nMethod);
    if (entry == nullptr) {
        QMXMessageBox(partProgram, IDS_KOVRA_VOLCOMP_FAILED, 0, global_EmptyDialog, 0);
        return nullptr;
    }

    // A fixed file takes precedence over compensFileName. The name stays null when the entry has
    // neither, and add_cmm and the load then receive null.
    const wchar_t* fileName = nullptr;
    if (entry->fixedFile != nullptr) {
        fileName = entry->fixedFile;
    } else if (entry->takesSettingFile) {
        fileName = compensFileName;
    }

    Volcomp* method = entry->create();
    if (method == nullptr) {
        QMXMessageBox(partProgram, IDS_KOVRA_OUT_OF_MEMORY, 0, global_EmptyDialog, 0);
    } else {
        method->SetParameters(machine, partProgram, usingOldWcompens32, rotabPresent, rotabFlag2,
                              wCompensMode, volOffset);
        if (machine != nullptr) machine->add_cmm(fileName);
        // The result code is dropped here: a load that succeeds but does not set valid would still
        // have its object deleted below.
        method->LoadCompensation(fileName, arm2CompMode);
        if (method->IsValid() == 0) {
            delete method;
            method = nullptr;
        }
    }

    // After a rejected load the pointer is already null, so the log shows 0 rather than the
    // address of a deleted object.
    debug.Print(L"\tInitializeVolcomp, nMethod=%d ptrVolcomp=%Ix\n", nMethod,
                reinterpret_cast<std::uintptr_t>(method));
    return method;
}

void CloseVolcomp(Volcomp* method) {
    debug.Print(L"CloseVolcomp: pVolComp = %Ix\n", reinterpret_cast<std::uintptr_t>(method));
    delete method;
}
