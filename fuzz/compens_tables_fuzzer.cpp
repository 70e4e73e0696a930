// "compens.dat" with "SyncValue.dat" of compensation method 13: the first
// 36336 bytes of the input (one whole file of the new layout) are
// compens.dat, the rest, when there is any, SyncValue.dat. Loaded as the
// driver loads them (the sync values from the current folder), then points
// corrected in both directions, the second X drive's position with them.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "fuzz/fuzz_support.h"
#include "kovra/volcomp/ept/ept_volcomp.h"
#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/journal.h"

namespace {

constexpr std::size_t kNewLayoutBytes = 36336;
constexpr std::size_t kSyncBytes = 12064;  // 1506 values, then SyncS2X and SyncX2C

// Points before, inside and beyond every axis's table.
void CorrectAround(EptVolcomp& method, const CompensTables& tables) {
    const CPoint3 probe(0.0, 0.0, -150.0);
    for (double entry : {-2.0, 0.0, 0.5, 50.0, 250.0, 400.0}) {
        auto along = [&](int axis) {
            return tables.axis[axis].start + entry * tables.axis[axis].step;
        };
        const CPoint3 position(along(0), along(1), along(2));
        CPoint3 in = position;
        CPoint3 out(position.x + 1.0, 0.0, 0.0);  // x of out carries the second drive
        method.CompensateFromCMM(probe, &in, &out);
        method.CompensateToCMM(probe, &in, &out);
        method.CompensateFromCMM(probe, &in, &in);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The sync values are read from the current folder.
    if (chdir(kovra_fuzz::Folder().c_str()) != 0) {
        std::perror("kovra-fuzz: cannot enter the temporary folder");
        std::abort();
    }
    qmxhost::CreateHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = kovra_fuzz::Bytes(data, size);
    const std::string_view compens = input.substr(0, kNewLayoutBytes);
    const std::string_view sync = input.substr(compens.size());
    const std::wstring path = kovra_fuzz::Wide(kovra_fuzz::WriteFile("compens.dat", compens));
    if (sync.empty()) {
        kovra_fuzz::RemoveFile("SyncValue.dat");
    } else {
        kovra_fuzz::WriteFile("SyncValue.dat", sync);
    }

    EptVolcomp method;
    method.SetParameters(qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0, 0, 0, 1,
                         CPoint3(0.5, -0.25, 1.0));
    const int result = method.LoadCompensation(path.c_str(), 0);
    KOVRA_FUZZ_CHECK(result == kCompensRead || result == kCompensTooShort ||
                     result == kCompensEqualLimits);
    KOVRA_FUZZ_CHECK(method.IsValid() == (result == kCompensRead ? 1 : 0));
    const CompensTables& tables = method.Tables();
    if (result == kCompensRead && tables.newLayout) {
        // A new-layout read takes the sync values of this input alone.
        KOVRA_FUZZ_CHECK(tables.syncValid == (sync.size() >= kSyncBytes ? 1 : 0));
    }
    CorrectAround(method, tables);
    qmxhost::ClearHostJournal();
    return 0;
}
