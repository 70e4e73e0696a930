#include "outside/ippd/arm_bridge.h"

#include <QMetaObject>
#include <cstdio>

#include "kovra/host/string_ids.h"
#include "outside/qmxhost/host_control.h"

namespace ippd {
namespace {

constexpr double kMillimetresPerInch = 25.4;

std::string DiameterName(double radius) {
    char text[32];
    std::snprintf(text, sizeof text, "Ball%gmm", 2.0 * radius);
    return text;
}

}  // namespace

ArmBridge::ArmBridge(const qmxhost::DriverExports& driver)
    : driver_(driver), callBackName_(L"ippd") {
    callBack_ = qmxhost::DefineCallBack(callBackName_);
    tip_ = qmxhost::DefineTip(L"ippd-tip", CPoint3());
    // The probe records the driver handed the host at its start.
    const auto files = qmxhost::HostJournalOf(qmxhost::EventKind::kProbeFiles);
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (!it->ok) continue;
        for (std::size_t i = 0; i < it->probes.size(); ++i) {
            const ProbeInfo& info = it->probes[i];
            probes_.push_back({DiameterName(info.Radius), "Probe" + std::to_string(i + 1),
                               info.Radius, info.Length});
        }
        break;
    }
    // The driver tells the host when the arm does not open.
    for (const qmxhost::JournalEvent& e : qmxhost::HostJournalOf(qmxhost::EventKind::kError)) {
        if (e.code == IDS_KOVRA_ARM_NOT_CONNECTED) connected_ = false;
    }
    using Kind = qmxhost::EventKind;
    listener_ = qmxhost::SubscribeHostEvents(
        [this](const qmxhost::HostEvent& event) {
            // The tip of the moment the driver made the call: a readout made
            // with an older one is handled after the change, and is stale.
            const int tip = tipGeneration_;
            QMetaObject::invokeMethod(
                &context_, [this, event, tip] { Handle(event, tip); }, Qt::QueuedConnection);
        },
        {Kind::kResult, Kind::kHit, Kind::kReadout, Kind::kCommand});
}

ArmBridge::~ArmBridge() {
    qmxhost::UnsubscribeHostEvents(listener_);
}

double ArmBridge::MillimetresPerHostUnit() const {
    const CQMXpart_program* program = qmxhost::HostPartProgram();
    const double scale = program != nullptr ? program->m_unitScale.load() : kMillimetresPerInch;
    return kMillimetresPerInch / scale;
}

Vec3 ArmBridge::ToMillimetres(const CPoint3& p) const {
    const double k = MillimetresPerHostUnit();
    return {p.x * k, p.y * k, p.z * k};
}

std::vector<Probe> ArmBridge::Probes() {
    return probes_;
}

void ArmBridge::RequestPosition() {
    // The engine answers from the next readout. A driver_read_position
    // would leave the driver awaiting a position, and drop the operator's
    // capture in the meantime.
}

void ArmBridge::HandTip() {
    ++tipGeneration_;
    // The driver corrects its readouts with the tip of the command in
    // progress. Awaiting a hit, it still sends every readout, hands the
    // next capture to the bridge as it would to send_hit, and keeps the tip
    // once that is answered.
    double nowhere[3] = {0.0, 0.0, 0.0};
    double along[3] = {0.0, 0.0, 0.0};
    driver_.manual_hit(callBack_, nowhere, along, tip_);
}

void ArmBridge::AwaitHit(const Vec3& nominal, const Vec3& approach) {
    const double k = MillimetresPerHostUnit();
    double a[3] = {nominal.x / k, nominal.y / k, nominal.z / k};
    double b[3] = {approach.x, approach.y, approach.z};
    driver_.measure_point(callBack_, a, b, tip_, 0.0, 0.0, 0.0, 0.0, 0.0);
}

void ArmBridge::CancelWait() {
    driver_.stop_probe();
    // The stop forgot the tip: without it every readout would lack the
    // probe's offset.
    HandTip();
}

void ArmBridge::MoveTo(const Vec3&) {
    // The operator moves the arm. driver_move_absolute would only answer at
    // once and drop the tip the driver compensates the readouts with.
}

void ArmBridge::RequestToolChange(const Tool&) {
    // The operator mounts the probe and confirms with the command button;
    // the engine waits for that press.
}

void ArmBridge::ToolSelected(const Tool& tool) {
    // The tool's offset becomes the host's tip, which the driver hands its
    // compensation as the probe vector: flange to ball centre, host units.
    const double length = tool.kind == Tool::Kind::kProbe || tool.kind == Tool::Kind::kRef
                              ? tool.length / MillimetresPerHostUnit()
                              : 0.0;
    const std::wstring name = L"ippd-" + std::wstring(tool.name.begin(), tool.name.end());
    const CPoint3 offset(0.0, 0.0, length);
    // A tool taken again gets its tip again: the host keeps every tip it
    // defines (the driver may hold one), so a new one at each change would
    // grow the host over a long session.
    CQMXtip_data* known = qmxhost::FindTip(name);
    if (known != nullptr) {
        const CPoint3 was = known->get_meas_xyz(0, 0);
        if (was.x != offset.x || was.y != offset.y || was.z != offset.z) known = nullptr;
    }
    tip_ = known != nullptr ? known : qmxhost::DefineTip(name, offset);
    HandTip();
}

void ArmBridge::Handle(const qmxhost::HostEvent& event, int tip) {
    if (engine_ == nullptr) return;
    using Kind = qmxhost::EventKind;
    switch (event.kind) {
        case Kind::kResult: {
            // A capture, whether a PtMeas or the tip's hand-over awaited it;
            // the engine knows which.
            if (event.name != callBackName_ || !event.hasPoint || !event.hasVector) return;
            engine_->HitTaken(ToMillimetres(event.point),
                              {event.vector.x, event.vector.y, event.vector.z});
            return;
        }
        case Kind::kHit:
            engine_->HitTaken(ToMillimetres(event.point),
                              {event.vector.x, event.vector.y, event.vector.z});
            return;
        case Kind::kReadout: {
            if (tip != tipGeneration_) return;
            const Vec3 p = ToMillimetres(event.point);
            if (readoutObserver_) readoutObserver_(p);
            engine_->Readout(p);
            return;
        }
        case Kind::kCommand:
            if (event.code == kShortPressCommand) engine_->KeyPressed(Engine::Key::kShort);
            if (event.code == kLongPressCommand) engine_->KeyPressed(Engine::Key::kLong);
            return;
        default:
            return;
    }
}

}  // namespace ippd
