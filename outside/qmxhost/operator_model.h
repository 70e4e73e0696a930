#pragma once
// What the operator's window shows, kept apart from its widgets: the live
// position and its trail, the hits, the fitted feature, the host's messages
// and the state of the arm, the compensation and the command the driver
// waits for. Fed with journal events; user-interface thread only.
//
// Points are kept in millimetres whatever the host's units, so that a change
// of units neither mixes units in the table nor spoils a fit; the window
// converts them for display.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "kovra/geometry/point3.h"
#include "outside/qmxhost/fit.h"
#include "outside/qmxhost/journal.h"

namespace qmxhost {

inline constexpr double kMillimetresPerInch = 25.4;

struct OperatorHit {
    int number = 0;  // 1 for the first hit since the last clear
    CPoint3 point;   // millimetres
    CPoint3 direction;
    std::chrono::system_clock::time_point time;
};

struct OperatorMessage {
    EventKind kind = EventKind::kMessage;  // kMessage, kError or kMessageBox
    int id = 0;                            // string id, -1 for a box given as text
    std::wstring text;
    std::chrono::system_clock::time_point time;
};

enum class ArmState { kNotStarted, kConnecting, kConnected, kNotConnected };
// kUnknown: the driver has not been started yet; kUnloaded: it was stopped.
enum class CompensationState { kUnknown, kLoaded, kFailed, kUnloaded };

struct FittedFeature {
    enum Kind { kNone, kSphere, kPlane };
    Kind kind = kNone;
    SphereFit sphere;  // millimetres
    PlaneFit plane;
    // Signed distance of each hit (in table order) from the fitted surface, mm.
    std::vector<double> residuals;
    bool ok() const { return kind == kSphere ? sphere.ok : kind == kPlane && plane.ok; }
    const std::string& error() const { return kind == kSphere ? sphere.error : plane.error; }
};

class OperatorModel {
public:
    // What an event changed, so that the window redraws only that.
    enum Change : unsigned {
        kNothing = 0,
        kReadoutChanged = 1u << 0,
        kHitsChanged = 1u << 1,
        kMessagesChanged = 1u << 2,
        kStatusChanged = 1u << 3,
    };

    // The trail keeps the latest readouts at least kTrailSpacingMm apart,
    // oldest dropped first: at the driver's five readouts a second, the last
    // few minutes of movement.
    static constexpr std::size_t kTrailLength = 1500;
    static constexpr double kTrailSpacingMm = 0.1;
    static constexpr std::size_t kMessageLimit = 500;

    // unitScale: the part program's m_unitScale when the event was recorded
    // (25.4 millimetres, 1.0 inches). Returns Change bits.
    unsigned Apply(const JournalEvent& event, double unitScale);

    // --- The live position --------------------------------------------------
    bool HasReadout() const { return hasReadout_; }
    CPoint3 Readout() const { return readout_; }  // millimetres
    // The approach direction of the latest hit (readouts carry no vector).
    bool HasDirection() const { return hasDirection_; }
    CPoint3 Direction() const { return direction_; }
    const std::deque<CPoint3>& Trail() const { return trail_; }
    std::uint64_t ReadoutCount() const { return readoutCount_; }

    // --- Hits and the fit ---------------------------------------------------
    const std::vector<OperatorHit>& Hits() const { return hits_; }
    // Removes the hits at these table rows (any order); the rest keep their
    // numbers. A fit made before no longer describes the hits and is dropped.
    void DeleteHits(std::vector<int> rows);
    void ClearHits();
    const FittedFeature& Fit() const { return fit_; }
    // Fits the hits in the table; the outcome (also a failed one) is kept.
    const FittedFeature& FitSphereToHits();
    const FittedFeature& FitPlaneToHits();
    // A fit made elsewhere (a script's, over its own hits), in millimetres;
    // the residuals are those of the hits in the table.
    void ShowFit(const FittedFeature& fit);

    // --- Messages -------------------------------------------------------------
    // The latest messages, oldest first (at most kMessageLimit).
    const std::deque<OperatorMessage>& Messages() const { return messages_; }
    // Every message ever added, also those dropped since.
    std::uint64_t MessageTotal() const { return messageTotal_; }

    // --- State ------------------------------------------------------------------
    ArmState Arm() const { return arm_; }
    CompensationState Compensation() const { return compensation_; }
    bool DriverRunning() const { return running_; }
    // driver_initialize is under way (it may put up a message box).
    bool DriverStarting() const { return starting_; }
    void DriverStarting(bool starting) { starting_ = starting; }
    // The driver was started: driver_initialize returned result (0: the
    // compensation method was made).
    void DriverStarted(int result);
    void DriverStopped();
    // The host asked the driver for something that it answers later: what
    // (a text for the operator) and the call-back object that will hear the
    // answer. Cleared when that call-back is answered (a scan when it ends).
    void CommandSent(const std::wstring& what, const std::wstring& callBack, bool scan = false);
    void CommandEnded();
    const std::wstring& PendingCommand() const { return pending_; }

private:
    void AddHit(const CPoint3& pointMm, const CPoint3& direction,
                std::chrono::system_clock::time_point time);
    void AddMessage(const JournalEvent& event);
    void ComputeResiduals();

    bool hasReadout_ = false;
    CPoint3 readout_;
    bool hasDirection_ = false;
    CPoint3 direction_;
    std::deque<CPoint3> trail_;
    std::uint64_t readoutCount_ = 0;
    std::vector<OperatorHit> hits_;
    int nextNumber_ = 1;
    FittedFeature fit_;
    std::deque<OperatorMessage> messages_;
    std::uint64_t messageTotal_ = 0;
    ArmState arm_ = ArmState::kNotStarted;
    CompensationState compensation_ = CompensationState::kUnknown;
    bool running_ = false;
    bool starting_ = false;
    std::wstring pending_;
    std::wstring pendingCallBack_;
    bool pendingScan_ = false;
};

}  // namespace qmxhost
