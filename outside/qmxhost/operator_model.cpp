// The operator window's model.

#include "outside/qmxhost/operator_model.h"

#include <algorithm>
#include <cmath>

#include "kovra/host/string_ids.h"

namespace qmxhost {
namespace {

// Host units to millimetres: the unit scale is host units per inch.
CPoint3 ToMillimetres(const CPoint3& p, double unitScale) {
    // A scale of 25.4 means the host works in millimetres and gives a factor of 1; a scale of 1.0
    // means inches, so 2.0 becomes 50.8. A scale of zero or less would divide badly, so the point
    // is then taken as it is.
    const double factor = unitScale > 0.0 ? kMillimetresPerInch / unitScale : 1.0;
    return CPoint3(p.x * factor, p.y * factor, p.z * factor);
}

// Consulted for message boxes only: the same ids arriving as a message or an error leave the
// compensation state alone.
bool IsCompensationFailure(int stringId) {
    switch (stringId) {
        case IDS_KOVRA_VOLCOMP_FAILED:
        case IDS_KOVRA_OUT_OF_MEMORY:
        case IDS_KOVRA_NO_COMPMAP:
        case IDS_KOVRA_EPT_FILE_MISSING:
        case IDS_KOVRA_EPT_FILE_BAD:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Events must come in the order recorded, since the pending command, the trail and the states
// build on earlier ones. The returned bits name all that the window has to redraw.
unsigned OperatorModel::Apply(const JournalEvent& e, double unitScale) {
    switch (e.kind) {
        case EventKind::kReadout:
            readout_ = ToMillimetres(e.point, unitScale);
            hasReadout_ = true;
            ++readoutCount_;
            // A point of the trail for each tenth of a millimetre moved: the
            // plot shows no finer, and a probe held still adds nothing.
            if (trail_.empty() || (readout_ - trail_.back()).Magnitude() >= kTrailSpacingMm) {
                // The spacing is measured from the last point kept, not from the last readout, so
                // slow movement adds up: readouts at 0, 0.06 and 0.12 mm keep the first and the
                // third.
                trail_.push_back(readout_);
                if (trail_.size() > kTrailLength) trail_.pop_front();
            }
            return kReadoutChanged;
        case EventKind::kHit:
            AddHit(ToMillimetres(e.point, unitScale), e.vector, e.received);
            // The vector is a direction, not a position, so it is not converted. AddHit also moves
            // the live position, hence both bits.
            return kHitsChanged | kReadoutChanged;
        case EventKind::kResult: {
            unsigned change = kNothing;
            // An answer with a point and a vector is a hit (manual_hit,
            // measure_point, automatic hits), as the script's fits count them.
            if (e.hasPoint && e.hasVector) {
                AddHit(ToMillimetres(e.point, unitScale), e.vector, e.received);
                change |= kHitsChanged | kReadoutChanged;
            }
            // The test for a pending command matters because the call-back name is empty when
            // nothing is pending, and would match a result without a name. A scan's results do not
            // end it; its status does, below.
            if (!pending_.empty() && !pendingScan_ && e.name == pendingCallBack_) {
                CommandEnded();
                change |= kStatusChanged;
            }
            return change;
        }
        // Any status other than 16 leaves the scan pending.
        case EventKind::kStatus:
            // The last status of a scan's end.
            if (pendingScan_ && e.name == pendingCallBack_ && e.code == 16) {
                CommandEnded();
                return kStatusChanged;
            }
            return kNothing;
        case EventKind::kMessage:
            AddMessage(e);
            if (e.code == IDS_KOVRA_INITIALIZING) {
                arm_ = ArmState::kConnecting;
                return kMessagesChanged | kStatusChanged;
            }
            return kMessagesChanged;
        case EventKind::kError:
            AddMessage(e);
            if (e.code == IDS_KOVRA_ARM_NOT_CONNECTED) {
                arm_ = ArmState::kNotConnected;
                return kMessagesChanged | kStatusChanged;
            }
            return kMessagesChanged;
        case EventKind::kMessageBox:
            AddMessage(e);
            if (IsCompensationFailure(e.code)) {
                compensation_ = CompensationState::kFailed;
                return kMessagesChanged | kStatusChanged;
            }
            return kMessagesChanged;
        case EventKind::kProbeFiles:
            // The driver hands over the probe records once the arm is open.
            arm_ = ArmState::kConnected;
            return kStatusChanged;
        case EventKind::kInitComplete:
            running_ = true;
            compensation_ = CompensationState::kLoaded;
            return kStatusChanged;
        default:
            return kNothing;
    }
}

// A hit moves the live position but adds nothing to the trail or the readout count.
void OperatorModel::AddHit(const CPoint3& pointMm, const CPoint3& direction,
                           std::chrono::system_clock::time_point time) {
    hits_.push_back(OperatorHit{nextNumber_++, pointMm, direction, time});
    direction_ = direction;
    hasDirection_ = true;
    // The probe was there when the hit was taken.
    readout_ = pointMm;
    hasReadout_ = true;
    // The fit was made without this hit, and its residuals would be one short of the table.
    if (fit_.kind != FittedFeature::kNone) fit_ = FittedFeature();
}

void OperatorModel::AddMessage(const JournalEvent& e) {
    messages_.push_back(OperatorMessage{e.kind, e.code, e.text, e.received});
    // Goes on counting past the limit: after 501 messages, 500 are held and the total is 501.
    ++messageTotal_;
    if (messages_.size() > kMessageLimit) messages_.pop_front();
}

void OperatorModel::DeleteHits(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    // Without this, rows 2 and 2 would also remove the hit that had moved up into row 2.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the back, so the rows still to go keep their places.
    bool removed = false;
    // With rows 1 and 3 of five hits, row 3 goes first; starting with row 1 would shift the
    // others, and row 3 would then be the old row 4.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        // Rows outside the table are skipped; if no row was valid, the fit stays.
        if (*row < 0 || *row >= static_cast<int>(hits_.size())) continue;
        hits_.erase(hits_.begin() + *row);
        removed = true;
    }
    if (removed) fit_ = FittedFeature();
}

// Numbering starts again at 1, unlike after DeleteHits. The live position, direction and trail
// stay.
void OperatorModel::ClearHits() {
    hits_.clear();
    nextNumber_ = 1;
    fit_ = FittedFeature();
}

// The returned reference is to the model's own fit, which the next hit or deletion resets; copy it
// to keep it.
const FittedFeature& OperatorModel::FitSphereToHits() {
    std::vector<CPoint3> points;
    for (const OperatorHit& hit : hits_) points.push_back(hit.point);
    fit_ = FittedFeature();
    // The kind is set even if the fit fails, since ok() and error() use it to choose between
    // sphere and plane.
    fit_.kind = FittedFeature::kSphere;
    fit_.sphere = FitSphere(points);
    ComputeResiduals();
    return fit_;
}

const FittedFeature& OperatorModel::FitPlaneToHits() {
    std::vector<CPoint3> points;
    for (const OperatorHit& hit : hits_) points.push_back(hit.point);
    fit_ = FittedFeature();
    fit_.kind = FittedFeature::kPlane;
    fit_.plane = FitPlane(points);
    ComputeResiduals();
    return fit_;
}

// Residuals that come with the fit are discarded, as they belong to other hits.
void OperatorModel::ShowFit(const FittedFeature& fit) {
    fit_ = fit;
    ComputeResiduals();
}

void OperatorModel::ComputeResiduals() {
    fit_.residuals.clear();
    // With no fit or a failed one, the residuals stay empty, so their count matches the hits only
    // when ok() is true.
    if (!fit_.ok()) return;
    for (const OperatorHit& hit : hits_) {
        if (fit_.kind == FittedFeature::kSphere) {
            // Positive outside the sphere, negative inside: a hit 10.02 from the centre of a
            // sphere of radius 10 gives 0.02.
            fit_.residuals.push_back((hit.point - fit_.sphere.centre).Magnitude() -
                                     fit_.sphere.radius);
        } else {
            const CPoint3 d = hit.point - fit_.plane.point;
            const CPoint3& n = fit_.plane.normal;
            // The projection on the normal is a distance only if the normal has unit length. With
            // normal (0, 0, 1) through z = 5, a hit at z = 4.9 gives -0.1.
            fit_.residuals.push_back(d.x * n.x + d.y * n.y + d.z * n.z);
        }
    }
}

void OperatorModel::DriverStarted(int result) {
    // The driver counts as running even when the compensation failed.
    running_ = true;
    starting_ = false;
    // 1: no compensation method could be made; 0 comes with init-complete.
    compensation_ = result == 0 ? CompensationState::kLoaded : CompensationState::kFailed;
}

void OperatorModel::DriverStopped() {
    running_ = false;
    starting_ = false;
    arm_ = ArmState::kNotStarted;
    compensation_ = CompensationState::kUnloaded;
    // No answer is awaited from a stopped driver, so the command must not stay shown as pending.
    // Hits, trail and messages are kept.
    CommandEnded();
}

// Only one command is tracked; a new one replaces the last. The text must not be empty for a
// command other than a scan, because an empty text means nothing is pending.
void OperatorModel::CommandSent(const std::wstring& what, const std::wstring& callBack, bool scan) {
    pending_ = what;
    pendingCallBack_ = callBack;
    pendingScan_ = scan;
}

void OperatorModel::CommandEnded() {
    pending_.clear();
    pendingCallBack_.clear();
    // If this stayed set, a later status 16 without a name would match the emptied call-back name.
    pendingScan_ = false;
}

}  // namespace qmxhost
