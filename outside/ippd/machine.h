#pragma once
// What the session engine asks of the machine. The bridge to the driver
// implements it for the arm; tests use a fake. Every call comes on the
// engine's thread (the host's user-interface thread) and returns at once;
// answers come back later through the engine's PositionRead, HitTaken and
// KeyPressed.
//
// Positions are the centre of the probe ball in machine coordinates,
// millimetres.

#include <optional>
#include <vector>

#include "outside/ippd/csy.h"
#include "outside/ippd/tools.h"

namespace ippd {

class Machine {
public:
    virtual ~Machine() = default;

    // The arm's probe table, in order. Asked once, at the engine's start.
    virtual std::vector<Probe> Probes() = 0;
    // Whether the arm is referenced (absolute encoders: always).
    virtual bool Homed() = 0;
    // Whether the arm answers at all; false is reported to the client as a
    // controller communications failure.
    virtual bool Connected() { return true; }

    // A position is wanted; answered by the next Engine::Readout (or
    // Engine::PositionRead). Asked only when no readout since the last
    // change of tip can answer.
    virtual void RequestPosition() = 0;
    // Waits for the operator's hit at nominal (the surface point) approached
    // along approach (a unit vector into the material); answered by
    // Engine::HitTaken. There is no timeout.
    virtual void AwaitHit(const Vec3& nominal, const Vec3& approach) = 0;
    // Gives up a RequestPosition or AwaitHit that still waits.
    virtual void CancelWait() = 0;
    // The client's target for the ball centre. The arm is moved by hand:
    // the operator may be shown it.
    virtual void MoveTo(const Vec3& target) = 0;
    // The operator is asked to mount probe; the engine waits for the
    // confirmation (a short press of the command button).
    virtual void RequestToolChange(const Tool& tool) = 0;
    // tool is active from now on (UnDefTool and NoTool included).
    virtual void ToolSelected(const Tool& tool) = 0;
    // The probe shank's direction, tip towards shank, when the arm gives it.
    virtual std::optional<Vec3> ShankDirection() = 0;
};

}  // namespace ippd
