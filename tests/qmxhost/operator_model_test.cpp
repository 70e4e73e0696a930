// What the operator's window shows, from journal events alone.

#include "outside/qmxhost/operator_model.h"

#include <gtest/gtest.h>

#include <sstream>

#include "kovra/host/string_ids.h"
#include "outside/qmxhost/program.h"

namespace qmxhost {
namespace {

// The scale handed to Apply is the number of host units in an inch. A hit's coordinate comes out
// in millimetres as value * 25.4 / scale: 25.4 at a scale of 25.4 stays 25.4, and 1 at a scale of
// 1.0 becomes 25.4.
constexpr double kMillimetres = 25.4;
constexpr double kInches = 1.0;

JournalEvent Event(EventKind kind, int code = 0) {
    JournalEvent e;
    e.kind = kind;
    e.code = code;
    return e;
}

JournalEvent Hit(const CPoint3& point, const CPoint3& direction = CPoint3(0, 0, 1)) {
    JournalEvent e = Event(EventKind::kHit);
    e.hasPoint = e.hasVector = true;
    e.point = point;
    e.vector = direction;
    return e;
}

// The point and vector are filled in even when withPoint is false. The two flags alone then say
// whether the result carries a position, so a model that took the point without looking at them
// would fail the hit count further down.
JournalEvent Result(const std::wstring& callBack, bool withPoint) {
    JournalEvent e = Event(EventKind::kResult);
    e.name = callBack;
    e.hasPoint = e.hasVector = withPoint;
    e.point = CPoint3(1, 2, 3);
    e.vector = CPoint3(0, 0, 1);
    return e;
}

TEST(OperatorModel, ArmAndCompensationFollowTheDriversStart) {
    struct Case {
        const char* what;
        std::vector<JournalEvent> events;
        int initializeResult;  // -1: driver_initialize has not returned
        ArmState arm;
        CompensationState compensation;
    };
    const Case cases[] = {
        {"nothing yet", {}, -1, ArmState::kNotStarted, CompensationState::kUnknown},
        {"starting",
         {Event(EventKind::kMessage, IDS_KOVRA_INITIALIZING)},
         -1,
         ArmState::kConnecting,
         CompensationState::kUnknown},
        {"a good start",
         {Event(EventKind::kMessage, IDS_KOVRA_INITIALIZING), Event(EventKind::kProbeFiles),
          Event(EventKind::kInitComplete)},
         0,
         ArmState::kConnected,
         CompensationState::kLoaded},
        {"no arm, but a method",
         {Event(EventKind::kMessage, IDS_KOVRA_INITIALIZING),
          Event(EventKind::kError, IDS_KOVRA_ARM_NOT_CONNECTED), Event(EventKind::kInitComplete)},
         0,
         ArmState::kNotConnected,
         CompensationState::kLoaded},
        {"no method",
         {Event(EventKind::kProbeFiles), Event(EventKind::kMessageBox, IDS_KOVRA_VOLCOMP_FAILED)},
         -1,
         ArmState::kConnected,
         CompensationState::kFailed},
        {"the start says no method",
         {Event(EventKind::kProbeFiles)},
         1,
         ArmState::kConnected,
         CompensationState::kFailed},
        {"an EPT table missing",
         {Event(EventKind::kMessageBox, IDS_KOVRA_EPT_FILE_MISSING)},
         -1,
         ArmState::kNotStarted,
         CompensationState::kFailed},
        {"a box about the axes is no compensation failure",
         {Event(EventKind::kMessageBox, IDS_KOVRA_BAD_AXES)},
         -1,
         ArmState::kNotStarted,
         CompensationState::kUnknown},
    };
    for (const Case& c : cases) {
        OperatorModel model;
        for (const JournalEvent& e : c.events) model.Apply(e, kMillimetres);
        // A case with -1 leaves DriverStarted out, so the states must follow from the events
        // alone. A result of 0 leaves the compensation loaded, and 1 marks it failed even though
        // no error event came.
        if (c.initializeResult >= 0) model.DriverStarted(c.initializeResult);
        EXPECT_EQ(model.Arm(), c.arm) << c.what;
        EXPECT_EQ(model.Compensation(), c.compensation) << c.what;
    }
}

TEST(OperatorModel, PendingCommandEndsWithTheAnswerToItsCallBack) {
    struct Case {
        const char* what;
        // A scan outlives its results, whereas one result under the right call-back ends an
        // ordinary command.
        bool scan;
        std::vector<JournalEvent> events;
        bool stillPending;
    };
    // Status 16 under the command's own call-back ends a scan, and status 2 under the same name
    // does not, so the model has to look at the code as well as the name.
    JournalEvent scanEnd = Event(EventKind::kStatus, 16);
    scanEnd.name = L"cb1";
    JournalEvent scanMiddle = Event(EventKind::kStatus, 2);
    scanMiddle.name = L"cb1";
    const Case cases[] = {
        {"answered", false, {Result(L"cb1", true)}, false},
        {"another call-back answered", false, {Result(L"cb2", true)}, true},
        {"a hit sent meanwhile is no answer", false, {Hit(CPoint3())}, true},
        {"a scan goes on through its results", true, {Result(L"cb1", false), scanMiddle}, true},
        {"a scan ends with status 16", true, {Result(L"cb1", false), scanEnd}, false},
    };
    for (const Case& c : cases) {
        OperatorModel model;
        model.CommandSent(L"a hit", L"cb1", c.scan);
        for (const JournalEvent& e : c.events) model.Apply(e, kMillimetres);
        // An empty text from PendingCommand means that no answer is awaited.
        EXPECT_EQ(!model.PendingCommand().empty(), c.stillPending) << c.what;
    }
}

TEST(OperatorModel, HitsAreKeptInMillimetresWhateverTheUnits) {
    OperatorModel model;
    model.Apply(Hit(CPoint3(1, -2, 0.5)), kInches);
    model.Apply(Hit(CPoint3(25.4, 0, 0)), kMillimetres);
    model.Apply(Result(L"cb1", true), kInches);   // an answer with a point is a hit
    model.Apply(Result(L"cb1", false), kInches);  // one without is not
    const auto& hits = model.Hits();
    ASSERT_EQ(hits.size(), 3u);
    // In inches (1, -2) becomes (25.4, -50.8) mm; the second hit was in millimetres already and
    // keeps its 25.4.
    EXPECT_DOUBLE_EQ(hits[0].point.x, 25.4);
    EXPECT_DOUBLE_EQ(hits[0].point.y, -50.8);
    EXPECT_DOUBLE_EQ(hits[1].point.x, 25.4);
    // The third hit is the point (1, 2, 3) of the first result, and 3 inches are 76.2 mm. Numbers
    // start at 1, so the last of three hits is number 3.
    EXPECT_DOUBLE_EQ(hits[2].point.z, 3 * 25.4);
    EXPECT_EQ(hits[2].number, 3);
    // The probe was at the latest hit, pointing as it approached.
    EXPECT_DOUBLE_EQ(model.Readout().z, 3 * 25.4);
    EXPECT_TRUE(model.HasDirection());
}

TEST(OperatorModel, ResidualsAreSignedDistancesFromTheFittedSurface) {
    OperatorModel model;
    // Four points on a sphere of radius 10 about the origin and one 0.5 outside.
    for (const CPoint3& p : {CPoint3(10, 0, 0), CPoint3(0, 10, 0), CPoint3(0, 0, 10),
                             CPoint3(-10, 0, 0), CPoint3(0, -10, 0), CPoint3(0, 0, -10)}) {
        model.Apply(Hit(p), kMillimetres);
    }
    ASSERT_TRUE(model.FitSphereToHits().ok());
    // These six points lie exactly on the sphere of radius 10, so the fit leaves nothing but
    // rounding.
    for (double r : model.Fit().residuals) EXPECT_NEAR(r, 0.0, 1e-9);

    // Without this the sphere's points would take part in the plane fit too.
    model.ClearHits();
    for (const CPoint3& p :
         {CPoint3(0, 0, 0), CPoint3(10, 0, 0), CPoint3(0, 10, 0), CPoint3(10, 10, 1)}) {
        model.Apply(Hit(p), kMillimetres);
    }
    const FittedFeature& plane = model.FitPlaneToHits();
    ASSERT_TRUE(plane.ok());
    ASSERT_EQ(plane.residuals.size(), 4u);
    // The raised corner lies on the normal's side (its largest component,
    // Z, is positive); the opposite corner on the other.
    EXPECT_GT(plane.residuals[3], 0.0);
    // Heights 0, 0, 0 and 1 over the square's corners give a best plane at -0.25, 0.25, 0.25 and
    // 0.75. The deviations are therefore about +0.25, -0.25, -0.25 and +0.25: the two ends of the
    // raised diagonal lie above the plane and the other two corners below.
    EXPECT_GT(plane.residuals[0], 0.0);
    EXPECT_LT(plane.residuals[1], 0.0);
    EXPECT_LT(plane.residuals[2], 0.0);
}

TEST(OperatorModel, TooFewHitsGiveAFailedFitWithItsReason) {
    OperatorModel model;
    model.Apply(Hit(CPoint3(0, 0, 0)), kMillimetres);
    model.Apply(Hit(CPoint3(1, 0, 0)), kMillimetres);
    const FittedFeature& fit = model.FitSphereToHits();
    // A sphere has four unknowns, the centre and the radius, so two hits cannot fix it. The failed
    // fit still keeps the kind that was asked for, and it has no residuals that could be shown
    // beside the hits.
    EXPECT_EQ(fit.kind, FittedFeature::kSphere);
    EXPECT_FALSE(fit.ok());
    EXPECT_FALSE(fit.error().empty());
    EXPECT_TRUE(fit.residuals.empty());
}

TEST(OperatorModel, TrailKeepsTheLatestReadoutsATenthOfAMillimetreApart) {
    OperatorModel model;
    JournalEvent readout = Event(EventKind::kReadout);
    for (int i = 0; i < 100; ++i) {  // 0.01 mm steps: one point per ten
        readout.point = CPoint3(i * 0.01, 0, 0);
        model.Apply(readout, kMillimetres);
    }
    // The count takes in every readout, while the trail drops those too close to its last point: x
    // runs from 0 to 0.99, and the points kept are near 0, 0.1 and so on up to 0.9.
    EXPECT_EQ(model.ReadoutCount(), 100u);
    EXPECT_EQ(model.Trail().size(), 10u);
    // These readouts are a millimetre apart, so none is thinned out. With the ten points from
    // before there are kTrailLength + 20 candidates, and the oldest 20 must give way.
    for (std::size_t i = 0; i < OperatorModel::kTrailLength + 10; ++i) {
        readout.point = CPoint3(0, static_cast<double>(i), 0);
        model.Apply(readout, kMillimetres);
    }
    ASSERT_EQ(model.Trail().size(), OperatorModel::kTrailLength);
    // The loop's last index is kTrailLength + 9, so this shows that the newest point is kept and
    // the oldest are dropped.
    EXPECT_DOUBLE_EQ(model.Trail().back().y, OperatorModel::kTrailLength + 9.0);
}

TEST(ProgramWindow, OpensWhenAskedOrByDefaultWithADisplayAndNoScript) {
    struct Case {
        bool gui, noGui;
        const char* script;
        bool display;
        bool window;
    };
    // An empty script path stands for no script. A display opens the window by default, a script
    // or noGui prevents that, and gui opens it even with a script and no display.
    const Case cases[] = {
        {false, false, "", true, true},       {false, false, "", false, false},
        {false, false, "s.qmx", true, false}, {true, false, "s.qmx", false, true},
        {false, true, "", true, false},
    };
    for (const Case& c : cases) {
        ProgramOptions options;
        options.gui = c.gui;
        options.noGui = c.noGui;
        options.scriptPath = c.script;
        EXPECT_EQ(WantsWindow(options, c.display), c.window)
            << c.gui << c.noGui << c.script << c.display;
    }
}

TEST(ProgramWindow, OptionsThatCannotGoTogetherAreRefused) {
    // The second pair turns on the script being "-": the table above lets gui go together with a
    // script file by name.
    const QStringList refused[] = {{"qmxhost", "--gui", "--no-gui"},
                                   {"qmxhost", "--gui", "--script", "-"}};
    for (const QStringList& args : refused) {
        ProgramOptions options;
        std::ostringstream out;
        std::ostringstream err;
        // The two streams are kept apart so that the usage text is seen to go to the error stream.
        EXPECT_EQ(ReadProgramOptions(args, options, out, err), kExitUsage) << err.str();
        EXPECT_NE(err.str().find("Usage: qmxhost [options]"), std::string::npos) << err.str();
    }
}

}  // namespace
}  // namespace qmxhost
