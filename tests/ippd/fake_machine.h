/*
 * Queries return whatever the test last put in the public fields, while commands only count the
 * call or store its arguments. Nothing here calls back, so a requested position or awaited hit
 * produces no result by itself.
 */
#pragma once
// A machine for the session engine's tests: records what the engine asks
// and lets the test answer as the operator would.

#include <optional>
#include <string>
#include <vector>

#include "outside/ippd/machine.h"

namespace ippd_test {

class FakeMachine : public ippd::Machine {
public:
    // Probes() returns a copy, so edits made here show up only in later calls.
    std::vector<ippd::Probe> probes = {{"Ball6mm", "A1-0042", 3.0, 150.0},
                                       {"Ball3mm", "B7-0001", 1.5, 100.0}};
    bool homed = true;
    bool connected = true;
    std::optional<ippd::Vec3> shank;

    int positionRequests = 0;
    int cancels = 0;
    // Holds only the latest AwaitHit arguments; CancelWait leaves them set, so a value here does
    // not prove a wait is still pending.
    std::optional<ippd::Vec3> awaitedNominal;
    std::optional<ippd::Vec3> awaitedApproach;
    std::vector<ippd::Vec3> moves;
    std::vector<std::string> selected;
    // Independent of selected: a request adds a name here and never marks the tool as selected.
    std::vector<std::string> changeRequests;

    std::vector<ippd::Probe> Probes() override { return probes; }
    bool Homed() override { return homed; }
    bool Connected() override { return connected; }
    void RequestPosition() override { ++positionRequests; }
    void AwaitHit(const ippd::Vec3& nominal, const ippd::Vec3& approach) override {
        awaitedNominal = nominal;
        awaitedApproach = approach;
    }
    void CancelWait() override { ++cancels; }
    void MoveTo(const ippd::Vec3& target) override { moves.push_back(target); }
    void RequestToolChange(const ippd::Tool& tool) override { changeRequests.push_back(tool.name); }
    void ToolSelected(const ippd::Tool& tool) override { selected.push_back(tool.name); }
    std::optional<ippd::Vec3> ShankDirection() override { return shank; }
};

}  // namespace ippd_test
