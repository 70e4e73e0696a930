#pragma once
// Small helpers of the virtual arm's tests.

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "outside/cms/cms_control.h"
#include "tests/support/temp_folder.h"

namespace cms_test {

struct ReadSample {
    int status = -1;
    std::array<double, 6> point{};
    std::array<double, 7> angles{};
};

inline ReadSample ReadOne() {
    ReadSample sample;
    sample.status = ArmRead(sample.point.data(), sample.angles.data());
    return sample;
}

// A folder of its own for each test, removed afterwards.
struct TempFolder : kovra_test::TempFolder {
    TempFolder() : kovra_test::TempFolder("cms") {}
};

// Starts every test from a freshly loaded library with no arm variables set.
inline void ResetArm() {
    for (const char* name :
         {"KOVRA_ARM_MODE", "KOVRA_ARM_SESSION", "KOVRA_ARM_SPEED", "KOVRA_ARM_LOOP",
          "KOVRA_ARM_PROBES", "KOVRA_ARM_NUMBERS", "KOVRA_ARM_READ_TIMEOUT"}) {
        unsetenv(name);
    }
    cms_reset();
}

}  // namespace cms_test
