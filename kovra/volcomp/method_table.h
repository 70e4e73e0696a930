#pragma once
// The compensation methods by number, for the factory.

#include "kovra/volcomp/volcomp.h"

struct VolcompMethodEntry {
    int number;                // value of VolCompMethod
    const wchar_t* fixedFile;  // file the method always loads, or null for the setting's
    bool takesSettingFile;     // loaded with CompensFileName
    Volcomp* (*create)();      // null on allocation failure
};

// The entry for a method number, or null when the number names no method.
const VolcompMethodEntry* FindVolcompMethod(int nMethod);
