#pragma once
// The lines the recording arm library writes to its session, in the format
// the virtual arm replays (outside/cms/README.md). Apart from the library,
// so that the tests and the fuzz harness read back exactly what it writes.

#include <string>

#include "kovra/host/probe_info.h"

namespace cms_recorder {

// The two comment lines a session starts with: where it was recorded from
// and when, and the names of the columns.
std::string SessionHeader(const std::string& library, const std::string& when);

// One sample: the time since the first ArmOpen (three decimals), the status
// word, the six point values and seven angles with the fewest digits that
// read back as the same doubles, and the arm number when it is above 0.
std::string SampleLine(double elapsedMs, int status, const double six[6], const double seven[7],
                       int arm);

// The comments of ArmOpen with its answer, of the probe records (in the form
// KOVRA_ARM_PROBES takes) and of ArmClose.
std::string OpenLine(int result, double elapsedMs);
std::string ProbesLine(const ProbeInfo probes[kProbeCount]);
std::string CloseLine(double elapsedMs);

}  // namespace cms_recorder
