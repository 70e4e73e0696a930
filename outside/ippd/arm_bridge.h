#pragma once
// The bridge from the session engine to the driver: the engine's requests
// become the driver's exports (driver_read_position, driver_measure_point,
// driver_stop_probe, ...), and what the driver hands the host (send_hit,
// ReportResult, update_readouts, send_command) becomes hits, positions,
// readouts and key presses for the engine.
//
// User-interface thread only. The bridge subscribes to the host's events
// (what the driver handed the host) and handles each one after the driver's
// call has returned, because the driver finishes its own state change after
// it answers (a new command given inside the answer would be overwritten).

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "outside/ippd/engine.h"
#include "outside/ippd/machine.h"
#include "outside/qmxhost/driver_library.h"
#include "outside/qmxhost/host_events.h"

class CQMXinterface;
class CQMXtip_data;

namespace ippd {

// Command codes the host receives for the command button.
inline constexpr int kShortPressCommand = 4030;
inline constexpr int kLongPressCommand = 4050;

class ArmBridge : public Machine {
public:
    // The host's objects exist and the driver is started.
    explicit ArmBridge(const qmxhost::DriverExports& driver);
    ~ArmBridge() override;
    ArmBridge(const ArmBridge&) = delete;
    ArmBridge& operator=(const ArmBridge&) = delete;

    void SetEngine(Engine* engine) { engine_ = engine; }
    // Also told of every live readout (machine coordinates, mm), before the
    // engine: the virtual operator watches them.
    void OnReadout(std::function<void(const Vec3&)> observer) {
        readoutObserver_ = std::move(observer);
    }
    // Host units to millimetres: 25.4 over the part program's unit scale.
    double MillimetresPerHostUnit() const;

    std::vector<Probe> Probes() override;
    bool Homed() override { return true; }  // absolute encoders
    // False when the driver could not open the arm at its start.
    bool Connected() override { return connected_; }
    void RequestPosition() override;
    void AwaitHit(const Vec3& nominal, const Vec3& approach) override;
    void CancelWait() override;
    void MoveTo(const Vec3& target) override;
    void RequestToolChange(const Tool& tool) override;
    void ToolSelected(const Tool& tool) override;
    std::optional<Vec3> ShankDirection() override { return std::nullopt; }

private:
    // tip: the tip generation when the driver made the call.
    void Handle(const qmxhost::HostEvent& event, int tip);
    // Gives the driver tip_, so that its readouts carry the probe's offset.
    void HandTip();
    Vec3 ToMillimetres(const CPoint3& p) const;

    const qmxhost::DriverExports& driver_;
    Engine* engine_ = nullptr;
    std::function<void(const Vec3&)> readoutObserver_;
    CQMXinterface* callBack_ = nullptr;
    CQMXtip_data* tip_ = nullptr;
    std::wstring callBackName_;
    std::vector<Probe> probes_;
    bool connected_ = true;
    int tipGeneration_ = 0;  // counts the tips handed over
    std::uint64_t listener_ = 0;
    // Receiver of the queued calls; a call still queued when the bridge
    // goes is dropped with it.
    QObject context_;
};

}  // namespace ippd
