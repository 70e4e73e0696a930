// The three-record error file of compensation method 11: loaded as the
// driver loads it, then points along each record's samples corrected in
// both directions.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "kovra/volcomp/orv/orv_standard_volcomp.h"
#include "kovra/volcomp/orv/orv_store.h"
#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/journal.h"

namespace {

// Every field, bit for bit: a record left alone keeps even its NaNs.
bool SameRecord(const OrvAxisRecord& a, const OrvAxisRecord& b) {
    // Stricter than kovra_fuzz::SameValue: 0.0 and -0.0 differ here, and two NaNs match only when
    // their bits do.
    const auto same = [](double x, double y) {
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    };
    bool all = same(a.start, b.start) && same(a.top, b.top) && same(a.square, b.square) &&
               same(a.step, b.step) && same(a.spare, b.spare);
    for (int column = 0; column < kOrvColumns; ++column) {
        for (int i = 0; i < kOrvSamples; ++i) {
            all = all && same(a.samples[column][i], b.samples[column][i]);
        }
    }
    return all;
}

// The corrected points are not compared with anything; the calls only have to return, whatever
// numbers the store holds.
void CorrectAround(OrvStandardVolcomp& method, const OrvStore& store) {
    const CPoint3 probe(0.0, 0.0, -150.0);
    // Positions count in steps from a record's start: with start 10 and step 4, -2.0 gives 2,
    // before the first sample, and 0.5 gives 12, halfway between two.
    for (double sample : {-2.0, 0.0, 0.5, 25.0, 50.0, 80.0}) {
        auto along = [&](int axis) {
            return store.axis[axis].start + sample * store.axis[axis].step;
        };
        // The third axis is walked downwards from its top, not up from its start.
        CPoint3 in(along(0), along(1), store.axis[2].top - sample * store.axis[2].step);
        CPoint3 out;
        method.CompensateFromCMM(probe, &in, &out);
        method.CompensateToCMM(probe, &out, &in);
        // Input and output are the same point here, so a method that writes its result before it
        // has finished reading the input is exercised too.
        method.CompensateFromCMM(probe, &in, &in);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qmxhost::CreateHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring path =
        kovra_fuzz::Wide(kovra_fuzz::WriteFile("orv.dat", kovra_fuzz::Bytes(data, size)));
    // A copy, taken before the load, so that it still holds the old records for the comparison
    // below.
    const OrvStore before = OrvCurrentStore();
    OrvStandardVolcomp method;
    method.SetParameters(qmxhost::HostMachine(), qmxhost::HostPartProgram(), 0, 0, 0, 1,
                         CPoint3(0.5, -0.25, 1.0));
    const int result = method.LoadCompensation(path.c_str(), 0);
    KOVRA_FUZZ_CHECK(result == kOrvLoaded || result == kOrvTooShort || result == kOrvBadLimits);
    KOVRA_FUZZ_CHECK(method.IsValid() == (result == kOrvLoaded ? 1 : 0));
    const OrvStore& store = OrvCurrentStore();
    // Integer division drops a partial record at the end: two and a half records count as 2.
    const std::size_t whole = size / kOrvRecordBytes;
    if (result == kOrvTooShort) {
        KOVRA_FUZZ_CHECK(whole == 0);
        for (int axis = 0; axis < kOrvAxes; ++axis) {
            KOVRA_FUZZ_CHECK(SameRecord(store.axis[axis], before.axis[axis]));
        }
    }
    // With one whole record, axes 1 and 2 must equal an empty record; with three or more the loop
    // does not run.
    if (result == kOrvLoaded) {
        // Nothing of an earlier file stays in a record this one lacks.
        for (std::size_t axis = whole; axis < kOrvAxes; ++axis) {
            KOVRA_FUZZ_CHECK(SameRecord(store.axis[axis], OrvAxisRecord{}));
        }
    }
    // Runs after a refused file as well, so correction is also tried while IsValid() is 0.
    CorrectAround(method, store);
    qmxhost::ClearHostJournal();
    return 0;
}
