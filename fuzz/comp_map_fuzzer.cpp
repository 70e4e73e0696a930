// The grid map "comp.dat" of compensation method 14, text or binary: loaded
// as the driver loads it, then every point of a grid around the map's own
// range corrected in both directions.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "fuzz/fuzz_support.h"
#include "kovra/volcomp/qnw/qnw_volcomp.h"
#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/journal.h"

namespace {

// Before, on and beyond the tables, and between two entries.
constexpr std::initializer_list<double> kEntries = {-3.0, 0.0, 1.5, 49.0, 199.0, 250.0};

void CorrectAround(QnwVolcomp& method, const CompMap& map) {
    const CPoint3 probes[] = {CPoint3(0.0, 0.0, -150.0), CPoint3(12.5, -7.0, 3.0)};
    for (double entry : kEntries) {
        const CPoint3 position(map.origin[0] + entry * map.step[0],
                               map.origin[1] + entry * map.step[1],
                               map.origin[2] + entry * map.step[2]);
        for (const CPoint3& probe : probes) {
            CPoint3 in = position;
            CPoint3 out;
            method.CompensateFromCMM(probe, &in, &out);
            method.CompensateToCMM(probe, &out, &in);
            // The method's own calls pass one point for both.
            method.CompensateFromCMM(probe, &in, &in);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qmxhost::CreateHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring path =
        kovra_fuzz::Wide(kovra_fuzz::WriteFile("comp.dat", kovra_fuzz::Bytes(data, size)));
    QnwVolcomp method;
    method.SetParameters(qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0, 1, 0, 1,
                         CPoint3(0.5, -0.25, 1.0));
    const int result = method.LoadCompensation(path.c_str(), 0);
    const CompMap* map = method.Map();
    KOVRA_FUZZ_CHECK(map != nullptr);
    KOVRA_FUZZ_CHECK(result == CompMap::kRead || result == CompMap::kBadCounts);
    KOVRA_FUZZ_CHECK(method.IsValid() == (result == CompMap::kRead ? 1 : 0));
    KOVRA_FUZZ_CHECK(map->loaded == (result == CompMap::kRead ? 1 : 0));
    if (result == CompMap::kRead) {
        KOVRA_FUZZ_CHECK(map->linearEntries >= 2 &&
                         map->linearEntries <= CompMap::kMaxLinearEntries);
        KOVRA_FUZZ_CHECK(
            map->rotaryEntries == 0 ||
            (map->rotaryEntries >= 2 && map->rotaryEntries <= CompMap::kMaxRotaryEntries));
        if (map->modelType == 3) {
            for (const auto& table : map->type3Tables) {
                KOVRA_FUZZ_CHECK(table.size() == static_cast<std::size_t>(map->linearEntries));
            }
        }
    }
    // An unusable map corrects nothing but must still be safe to call.
    CorrectAround(method, *map);
    qmxhost::ClearHostJournal();
    return 0;
}
