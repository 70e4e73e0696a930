#include "outside/ippd/virtual_operator.h"

#include <cmath>

namespace ippd {
namespace {

constexpr int kPositionAvailable = 0x01;
constexpr int kCaptureButton = 0x02;
constexpr int kCommandButton = 0x08;
// A readout this close to the target is good enough to press: a tenth of
// the server's last printed decimal.
constexpr double kOnTargetMm = 1e-6;
// Compensation moves a point by far less than it moves itself, so the
// nudges converge fast; a few tries cover any sane correction.
constexpr int kMaxNudges = 8;

}  // namespace

VirtualOperator::VirtualOperator(ArmBridge& arm, PushSample push, const std::array<int, 6>& mapping,
                                 double noiseMm, unsigned seed)
    : arm_(arm), push_(push), mapping_(mapping), noiseMm_(noiseMm), random_(seed) {
    arm_.OnReadout([this](const Vec3& p) { Readout(p); });
}

Vec3 VirtualOperator::ToArm(const Vec3& machine) const {
    // machine[i] = sign(i) * arm[index(i)], read backwards.
    const double m[3] = {machine.x, machine.y, machine.z};
    double a[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i) {
        const int index = mapping_[i];
        if (index < 0 || index > 2) continue;
        a[index] = (mapping_[3 + i] & 1) != 0 ? -m[i] : m[i];
    }
    return {a[0], a[1], a[2]};
}

void VirtualOperator::Push(int status, const Vec3& raw, const Vec3& rawExt) {
    const double six[6] = {raw.x, raw.y, raw.z, rawExt.x, rawExt.y, rawExt.z};
    const double seven[7] = {};
    push_(status, six, seven, 0);
}

void VirtualOperator::PlaceAt(const Vec3& p) {
    raw_ = ToArm(p);
    Push(kPositionAvailable, raw_, raw_);
}

void VirtualOperator::PressCapture(const Vec3& travel) {
    Vec3 raw = raw_;
    if (noiseMm_ > 0.0) {
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        Vec3 offset;
        do {
            offset = {unit(random_), unit(random_), unit(random_)};
        } while (offset.Norm() > 1.0);
        raw = raw + offset * noiseMm_;
    }
    // The driver takes the travel from the first point to the second.
    Push(kPositionAvailable | kCaptureButton, raw, raw + ToArm(travel.Unit()));
}

void VirtualOperator::PressCommandButton() {
    Push(kPositionAvailable | kCommandButton, raw_, raw_);
    Push(kPositionAvailable, raw_, raw_);
}

void VirtualOperator::RequestPosition() {
    arm_.RequestPosition();
    // Still, the arm sends its position; the next one answers.
    Push(kPositionAvailable, raw_, raw_);
}

void VirtualOperator::AwaitHit(const Vec3& nominal, const Vec3& approach) {
    arm_.AwaitHit(nominal, approach);
    approaching_ = true;
    approach_ = approach.Unit();
    // The ball touches the surface with its centre one radius off it.
    target_ = nominal - approach_ * radius_;
    nudges_ = 0;
    raw_ = ToArm(target_);
    Push(kPositionAvailable, raw_, raw_);
}

void VirtualOperator::Readout(const Vec3& p) {
    if (!approaching_) return;
    const Vec3 error = target_ - p;
    if (error.Norm() <= kOnTargetMm || nudges_ >= kMaxNudges) {
        approaching_ = false;
        PressCapture(approach_);
        return;
    }
    ++nudges_;
    raw_ = raw_ + ToArm(error);
    Push(kPositionAvailable, raw_, raw_);
}

void VirtualOperator::CancelWait() {
    approaching_ = false;
    arm_.CancelWait();
}

void VirtualOperator::MoveTo(const Vec3& target) {
    arm_.MoveTo(target);
    PlaceAt(target);
}

void VirtualOperator::RequestToolChange(const Tool& tool) {
    arm_.RequestToolChange(tool);
    // Mounted; the short press confirms it.
    PressCommandButton();
}

void VirtualOperator::ToolSelected(const Tool& tool) {
    radius_ = tool.radius;
    arm_.ToolSelected(tool);
}

}  // namespace ippd
