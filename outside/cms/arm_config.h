#pragma once
// The virtual arm's configuration and its reading from the environment
// (variables in README.md).

#include <array>
#include <string>

#include "kovra/host/probe_info.h"
#include "outside/cms/cms_control.h"

namespace cms {

struct ArmConfig {
    int mode = kCmsDisconnected;  // kCmsQueue, kCmsReplay or kCmsDisconnected
    std::string sessionPath;
    double speed = 1.0;  // replay pace factor; 0: no pacing
    bool loop = false;
    std::array<ProbeInfo, kProbeCount> probes{};
    std::array<int, 2> armNumbers{1, 2};
    int readTimeoutMs = -1;  // queue mode: -1 waits for a sample without limit
    std::string error;       // a variable that could not be read; ArmOpen then fails
};

// The probes the arm reports when KOVRA_ARM_PROBES is not set.
std::array<ProbeInfo, kProbeCount> DefaultProbes();

ArmConfig ConfigFromEnvironment();

// "renishaw,length,radius;..." for one to five probes. False, with the
// reason in error, when the text does not read.
bool ParseProbes(const std::string& text, std::array<ProbeInfo, kProbeCount>& probes,
                 std::string& error);

}  // namespace cms
