#include "tools/make-session/part_session.h"

#include <cmath>
#include <ostream>

#include "tools/make-session/session_recorder.h"

namespace make_session {
namespace {

// Close to a part's walls the hand moves in short strokes: it comes this
// far out along the normal, and rests this long after each hit so that
// hits stay ticks apart even when the session is replayed twice as fast.
constexpr double kPartStandoff = 5.0;
constexpr double kRestMs = 900.0;
// Between two features the hand rests longer: a script fits each feature
// in that pause.
constexpr double kBetweenFeaturesMs = 3000.0;

struct Touch {
    Vec3 surface;  // on the part
    Vec3 normal;   // unit, out of the material
};

std::vector<Touch> PartTouches() {
    std::vector<Touch> touches;
    // The top face, from above.
    for (const auto& [x, y] :
         {std::pair{-60.0, -30.0}, {60.0, -30.0}, {60.0, 30.0}, {-60.0, 30.0}, {0.0, -35.0}}) {
        touches.push_back({{x, y, 0.0}, {0.0, 0.0, 1.0}});
    }
    // The hole's wall faces its axis, the boss's faces away from it; four
    // around each at two heights.
    struct Round {
        double x, radius, inward, low, high;
    };
    for (const Round& r :
         {Round{40.0, 10.0, 1.0, -12.0, -4.0}, Round{-40.0, 8.0, -1.0, 3.0, 10.0}}) {
        for (int i = 0; i < 8; ++i) {
            const double a = (i * 45.0 + 10.0) / kDegreesPerRadian;
            const Vec3 e{std::cos(a), std::sin(a), 0.0};
            const double z = i % 2 == 0 ? r.low : r.high;
            touches.push_back({Vec3{r.x, 0.0, z} + e * r.radius, e * -r.inward});
        }
    }
    // The cone: three rings of three, 10 to 15 mm down its axis.
    const Vec3 apex{0.0, 40.0, 30.0};
    const Vec3 axis{0.0, 0.0, -1.0};
    const double half = 30.0 / kDegreesPerRadian;
    for (int i = 0; i < 9; ++i) {
        const double a = (i * 40.0 + 15.0) / kDegreesPerRadian;
        const double t = 10.0 + 2.5 * (i % 3);
        const Vec3 e{std::cos(a), std::sin(a), 0.0};
        touches.push_back({apex + axis * t + e * (t * std::tan(half)),
                           e * std::cos(half) - axis * std::sin(half)});
    }
    return touches;
}

}  // namespace

std::vector<cms::Sample> MakePartSession(const PartOptions& options) {
    Recorder recorder(options.intervalMs);
    const std::vector<Touch> touches = PartTouches();
    const Vec3 down{0.0, 0.0, -1.0};
    Vec3 at{0.0, 0.0, 60.0};  // above the part
    recorder.Hold(kPosition, at, down, kRestMs);
    int taken = 0;
    int feature = 0;
    for (const Touch& touch : touches) {
        const Vec3 approach = touch.normal * -1.0;  // into the material, along the shank
        const Vec3 centre = touch.surface + touch.normal * options.ballRadius;
        const Vec3 standoff = centre + touch.normal * kPartStandoff;
        recorder.Line(at, standoff, approach, kTravelSpeed);
        recorder.Line(standoff, centre, approach, kApproachSpeed);
        for (int k = 0; k < kHoldSamples; ++k) recorder.Add(kPosition | kCapture, centre, approach);
        recorder.Line(centre, standoff, approach, kTravelSpeed);
        recorder.Hold(kPosition, standoff, approach, kRestMs);
        at = standoff;
        if (++taken == kPartHits[feature] && feature < 3) {
            recorder.Hold(kPosition, standoff, approach, kBetweenFeaturesMs);
            taken = 0;
            ++feature;
        }
    }
    recorder.Line(at, Vec3{0.0, 0.0, 60.0}, down, kTravelSpeed);
    recorder.Hold(kPosition, Vec3{0.0, 0.0, 60.0}, down, kRestMs);
    return recorder.Take();
}

void WritePartSession(std::ostream& out, const PartOptions& options,
                      const std::vector<cms::Sample>& samples) {
    out << "# KOVRA arm session: a part probed with a ball of radius " << options.ballRadius
        << " mm: " << kPartHits[0] << " hits on its top face (z = 0), " << kPartHits[1]
        << " in a hole of diameter 20 mm about the vertical through (40, 0), " << kPartHits[2]
        << " on a boss of diameter 16 mm about the vertical through (-40, 0), " << kPartHits[3]
        << " on a cone of 60 degrees with its apex at (0, 40, 30) mm.\n"
        << "# Written by kovra-make-session --part --ball " << options.ballRadius << " --interval "
        << options.intervalMs << "\n"
        << "# time_ms status x y z x_ext y_ext z_ext a1 a2 a3 a4 a5 a6 a7\n";
    for (const cms::Sample& sample : samples) out << cms::FormatSample(sample) << '\n';
}

}  // namespace make_session
