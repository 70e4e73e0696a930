// The data file of the replacement external compensation libraries: read
// for both arms as InitCompens reads it, then points corrected in both
// directions in every mode; where the file's values are of a size a real
// arm has, the direction to the machine undoes the one from it.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "outside/wcompens32/compens_model.h"

namespace {

bool Moderate(const wcompens::ArmErrors& errors) {
    for (int i = 0; i < 3; ++i) {
        for (double value : {errors.offset[i], errors.scale[i], errors.square[i], errors.tilt[i]}) {
            if (!(std::fabs(value) <= 1e5)) return false;
        }
    }
    return true;
}

void CorrectAround(const wcompens::ArmErrors& errors) {
    const double probe[3] = {0.0, 30.0, -150.0};
    const double points[][3] = {{0.0, 0.0, 0.0}, {812.5, -400.0, 120.25}, {-2500.0, 1e4, -3.5}};
    for (int mode : {wcompens::kModeOff, wcompens::kModeFull, wcompens::kModeGeometry}) {
        KOVRA_FUZZ_CHECK(wcompens::SetMode(mode, nullptr) == wcompens::kOk);
        for (const auto& point : points) {
            double position[3] = {point[0], point[1], point[2]};
            KOVRA_FUZZ_CHECK(wcompens::Apply(wcompens::kToMachine, probe, position) ==
                             wcompens::kOk);
            KOVRA_FUZZ_CHECK(wcompens::Apply(wcompens::kFromMachine, probe, position) ==
                             wcompens::kOk);
            for (int i = 0; i < 3; ++i) {
                if (mode == wcompens::kModeOff) {
                    KOVRA_FUZZ_CHECK(position[i] == point[i]);
                } else if (Moderate(errors)) {
                    KOVRA_FUZZ_CHECK(std::fabs(position[i] - point[i]) <= 1e-6);
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = kovra_fuzz::WriteFile("wcompens32.txt", kovra_fuzz::Bytes(data, size));
    for (int armNumber : {1, 2}) {
        wcompens::ArmErrors errors;
        const int read = wcompens::ReadArmErrors(path, armNumber, errors);
        KOVRA_FUZZ_CHECK(read == wcompens::kOk || read == wcompens::kBadFile ||
                         read == wcompens::kUnknownArm);
        // The exports read the same file the same way.
        KOVRA_FUZZ_CHECK(wcompens::Init(path.c_str(), armNumber) == read);
        if (read == wcompens::kOk) CorrectAround(errors);
    }
    return 0;
}
