#pragma once
// The virtual operator: for the virtual arm in queue mode, a stand-in for
// the person at the arm, so that a part program runs unattended. It stands
// between the engine and the bridge: a PtMeas is answered by moving the
// probe to the nominal point along its direction and pressing the capture
// button; GoTo moves the probe so the readouts follow; a tool change is
// confirmed with the command button.
//
// Like a person it watches the readouts: it puts the ball where the
// readout says the target is, nudging until it agrees, so the point it
// captures is on target whatever the compensation and probe offset do.
//
// User-interface thread only.

#include <array>
#include <functional>
#include <random>

#include "outside/ippd/arm_bridge.h"
#include "outside/ippd/machine.h"

namespace ippd {

// The virtual arm's cms_push_sample: status, six point values, seven angles, arm.
using PushSample = void (*)(int, const double*, const double*, int);

class VirtualOperator : public Machine {
public:
    // mapping: the driver's axis mapping (GetAxisPointMapping): three input
    // indices, then three axis codes whose bit 0 negates. noiseMm: radius of
    // a random offset added to each capture (0: exact).
    VirtualOperator(ArmBridge& arm, PushSample push, const std::array<int, 6>& mapping,
                    double noiseMm = 0.0, unsigned seed = 1);

    std::vector<Probe> Probes() override { return arm_.Probes(); }
    bool Homed() override { return arm_.Homed(); }
    bool Connected() override { return arm_.Connected(); }
    void RequestPosition() override;
    void AwaitHit(const Vec3& nominal, const Vec3& approach) override;
    void CancelWait() override;
    void MoveTo(const Vec3& target) override;
    void RequestToolChange(const Tool& tool) override;
    void ToolSelected(const Tool& tool) override;
    std::optional<Vec3> ShankDirection() override { return arm_.ShankDirection(); }

    // Puts the probe at machine point p (mm) without a command.
    void PlaceAt(const Vec3& p);
    // Takes a hit with the capture button where the probe is, travelling
    // along travel (machine axes).
    void PressCapture(const Vec3& travel);
    void PressCommandButton();

private:
    void Readout(const Vec3& p);
    void Push(int status, const Vec3& raw, const Vec3& rawExt);
    Vec3 ToArm(const Vec3& machine) const;

    ArmBridge& arm_;
    PushSample push_;
    std::array<int, 6> mapping_;
    double noiseMm_;
    std::mt19937 random_;
    double radius_ = 0.0;
    Vec3 raw_;  // where the ball is, arm axes, mm
    // The hit being approached.
    bool approaching_ = false;
    Vec3 target_;  // ball centre, machine axes
    Vec3 approach_;
    int nudges_ = 0;
};

}  // namespace ippd
