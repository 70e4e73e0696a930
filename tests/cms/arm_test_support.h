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
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cms-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::filesystem::path path_;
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
