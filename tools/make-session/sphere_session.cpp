#include "tools/make-session/sphere_session.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace make_session {

namespace {

constexpr int kPosition = 0x01;
constexpr int kCapture = 0x02;
constexpr int kCommand = 0x08;

// Motion of the hand, in mm and mm/s: a probe moves around the part well
// clear of it, slows down for the last few millimetres to the surface, and
// point_EXT lies this far along the shank from the probe point.
constexpr double kStandoff = 30.0;
constexpr double kTravelSpeed = 100.0;
constexpr double kApproachSpeed = 50.0;
constexpr double kExtLength = 10.0;
// The arm reports a press of the capture button in one sample: a press held
// across a timer tick would otherwise reach the host as two hits.
constexpr int kHoldSamples = 1;

// Command-button presses: a short one well under the driver's 1000 ms, a
// long one well over it, with pauses around them.
constexpr double kShortPressMs = 300.0;
constexpr double kLongPressMs = 1500.0;
constexpr double kPauseMs = 500.0;

Vec3 operator+(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(const Vec3& a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
double Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double Length(const Vec3& a) {
    return std::sqrt(Dot(a, a));
}
Vec3 Unit(const Vec3& a) {
    return a * (1.0 / Length(a));
}

// Spherical interpolation between two unit vectors that are not opposite.
Vec3 Slerp(const Vec3& from, const Vec3& to, double t) {
    const double cosine = std::clamp(Dot(from, to), -1.0, 1.0);
    const double angle = std::acos(cosine);
    if (angle < 1e-9) return to;
    const double s = std::sin(angle);
    return Unit(from * (std::sin((1.0 - t) * angle) / s) + to * (std::sin(t * angle) / s));
}

double AngleBetween(const Vec3& a, const Vec3& b) {
    return std::acos(std::clamp(Dot(a, b), -1.0, 1.0));
}

// The outward normal of hit i: a spiral from 10 degrees above the equator to
// the pole, turning by the golden angle, so any number of hits spreads
// evenly over the upper half a sphere on a stand offers.
Vec3 HitNormal(int i, int hits) {
    const double degree = 1.0 / kDegreesPerRadian;
    const double elevation = (hits == 1 ? 90.0 : 10.0 + 80.0 * i / (hits - 1)) * degree;
    const double azimuth = i * 137.50776405003785 * degree;
    return {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
            std::sin(elevation)};
}

class Recorder {
public:
    explicit Recorder(double intervalMs) : intervalMs_(intervalMs) {}

    // One sample with the probe point at tip and the shank along shank.
    void Add(int status, const Vec3& tip, const Vec3& shank) {
        cms::Sample sample;
        sample.timeMs = count_ * intervalMs_;
        sample.status = status;
        const Vec3 ext = tip + shank * kExtLength;
        sample.point = {tip.x, tip.y, tip.z, ext.x, ext.y, ext.z};
        double angle5 = 0.0;
        double angle6 = 0.0;
        ShankAngles(shank, angle5, angle6);
        // Only angles 5 and 6 matter to the driver; the others are plausible
        // joint values that follow the tip around the base.
        const double base = std::atan2(tip.y, tip.x) * kDegreesPerRadian;
        const double shoulder = std::atan2(tip.z, std::hypot(tip.x, tip.y)) * kDegreesPerRadian;
        sample.angles = {base, shoulder, -2.0 * shoulder, 0.5 * base, angle5, angle6, 0.0};
        samples_.push_back(sample);
        ++count_;
    }
    // Samples for this long, at least one.
    int SamplesFor(double durationMs) const {
        return std::max(1, static_cast<int>(std::lround(durationMs / intervalMs_)));
    }
    // Moves the tip in a straight line, the shank fixed.
    void Line(const Vec3& from, const Vec3& to, const Vec3& shank, double speed) {
        const int steps = SamplesFor(Length(to - from) / speed * 1000.0);
        for (int k = 1; k <= steps; ++k) {
            Add(kPosition, from + (to - from) * (static_cast<double>(k) / steps), shank);
        }
    }
    // Carries the tip around the sphere from one stand-off point to the
    // next, turning the shank with it.
    void Around(const Vec3& centre, double distance, const Vec3& fromNormal, const Vec3& toNormal) {
        const double arc = AngleBetween(fromNormal, toNormal) * distance;
        const int steps = SamplesFor(arc / kTravelSpeed * 1000.0);
        for (int k = 1; k <= steps; ++k) {
            const Vec3 normal = Slerp(fromNormal, toNormal, static_cast<double>(k) / steps);
            Add(kPosition, centre + normal * distance, normal * -1.0);
        }
    }
    void Hold(int status, const Vec3& tip, const Vec3& shank, double durationMs) {
        for (int k = SamplesFor(durationMs); k > 0; --k) Add(status, tip, shank);
    }

    std::vector<cms::Sample> Take() { return std::move(samples_); }

private:
    double intervalMs_;
    long count_ = 0;
    std::vector<cms::Sample> samples_;
};

}  // namespace

void ShankAngles(const Vec3& shank, double& angle5, double& angle6) {
    // shank.z = −cos a gives a in [0, π], so sin a ≥ 0, and then
    // (x, −y) = sin a · (cos b, sin b) gives b; along the vertical b is free.
    const Vec3 unit = Unit(shank);
    const double a = std::acos(std::clamp(-unit.z, -1.0, 1.0));
    const double b = std::sin(a) > 1e-12 ? std::atan2(-unit.y, unit.x) : 0.0;
    angle6 = a * kDegreesPerRadian;
    angle5 = b * kDegreesPerRadian;
}

std::vector<cms::Sample> MakeSphereSession(const SphereOptions& options) {
    Recorder recorder(options.intervalMs);
    const Vec3& centre = options.centre;
    const double clear = options.radius + kStandoff;

    Vec3 normal = HitNormal(0, options.hits);
    recorder.Hold(kPosition, centre + normal * clear, normal * -1.0, kPauseMs);
    for (int i = 0; i < options.hits; ++i) {
        const Vec3 next = HitNormal(i, options.hits);
        recorder.Around(centre, clear, normal, next);
        normal = next;
        const Vec3 approach = normal * -1.0;  // into the surface, along the shank
        const Vec3 standoff = centre + normal * clear;
        const Vec3 surface = centre + normal * options.radius;
        recorder.Line(standoff, surface, approach, kApproachSpeed);
        for (int k = 0; k < kHoldSamples; ++k)
            recorder.Add(kPosition | kCapture, surface, approach);
        recorder.Line(surface, standoff, approach, kTravelSpeed);
    }

    // Clear of the sphere, straight above it, for the command button.
    const Vec3 up{0.0, 0.0, 1.0};
    recorder.Around(centre, clear, normal, up);
    const Vec3 above = centre + up * clear;
    const Vec3 down{0.0, 0.0, -1.0};
    recorder.Hold(kPosition, above, down, kPauseMs);
    recorder.Hold(kPosition | kCommand, above, down, kShortPressMs);
    recorder.Hold(kPosition, above, down, kPauseMs);
    recorder.Hold(kPosition | kCommand, above, down, kLongPressMs);
    recorder.Hold(kPosition, above, down, kPauseMs);
    return recorder.Take();
}

void WriteSession(std::ostream& out, const SphereOptions& options,
                  const std::vector<cms::Sample>& samples) {
    out << "# KOVRA arm session: " << options.hits << " hits on a sphere of radius "
        << options.radius << " mm centred at (" << options.centre.x << ", " << options.centre.y
        << ", " << options.centre.z << ") mm, then a short and a long press of the command "
        << "button.\n"
        << "# Written by kovra-make-session --centre " << options.centre.x << ","
        << options.centre.y << "," << options.centre.z << " --radius " << options.radius
        << " --hits " << options.hits << " --interval " << options.intervalMs << "\n"
        << "# time_ms status x y z x_ext y_ext z_ext a1 a2 a3 a4 a5 a6 a7\n";
    for (const cms::Sample& sample : samples) out << cms::FormatSample(sample) << '\n';
}

}  // namespace make_session
