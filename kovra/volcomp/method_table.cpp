#include "kovra/volcomp/method_table.h"

#include <iterator>
#include <new>

#include "kovra/volcomp/ept/ept_volcomp.h"
#include "kovra/volcomp/orv/new_orv_volcomp.h"
#include "kovra/volcomp/orv/orv_standard_volcomp.h"
#include "kovra/volcomp/qnw/qnw_volcomp.h"

namespace {

template <class Method>
Volcomp* Create() {
    return new (std::nothrow) Method;
}

// Method 0 loads nothing; 11 and 12 load the file the settings name; 13 and
// 14 always load their own fixed file.
const VolcompMethodEntry kMethods[] = {
    {0, nullptr, false, &Create<NullVolcomp>},     {11, nullptr, true, &Create<OrvStandardVolcomp>},
    {12, nullptr, true, &Create<NewOrvVolcomp>},   {13, L"compens.dat", false, &Create<EptVolcomp>},
    {14, L"comp.dat", false, &Create<QnwVolcomp>},
};

}  // namespace

const VolcompMethodEntry* FindVolcompMethod(int nMethod) {
    for (const VolcompMethodEntry& entry : kMethods) {
        if (entry.number == nMethod) return &entry;
    }
    return nullptr;
}
