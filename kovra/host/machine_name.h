#pragma once
// The text behind "CMM=%s" in the driver's log lines.

#include "kovra/host/host.h"

inline const wchar_t* MachineNameOf(const CMachineInterface* machine) {
    return machine != nullptr ? machine->m_name.c_str() : L"<undefined>";
}
