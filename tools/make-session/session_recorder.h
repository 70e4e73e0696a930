#pragma once
// The pieces of a recorded session: vector arithmetic, and the recorder of
// samples that a session's hand moves are made of.

#include <algorithm>
#include <cmath>
#include <vector>

#include "outside/cms/session_file.h"
#include "tools/make-session/sphere_session.h"

namespace make_session {

inline constexpr int kPosition = 0x01;
inline constexpr int kCapture = 0x02;
inline constexpr int kCommand = 0x08;

// Motion of the hand, in mm and mm/s: a probe moves around the part well
// clear of it, slows down for the last few millimetres to the surface, and
// point_EXT lies this far along the shank from the probe point.
inline constexpr double kStandoff = 30.0;
inline constexpr double kTravelSpeed = 100.0;
inline constexpr double kApproachSpeed = 50.0;
inline constexpr double kExtLength = 10.0;
// The arm reports a press of the capture button in one sample: a press held
// across a timer tick would otherwise reach the host as two hits.
inline constexpr int kHoldSamples = 1;

inline Vec3 operator+(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(const Vec3& a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline double Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double Length(const Vec3& a) {
    return std::sqrt(Dot(a, a));
}
inline Vec3 Unit(const Vec3& a) {
    return a * (1.0 / Length(a));
}

// Spherical interpolation between two unit vectors that are not opposite.
inline Vec3 Slerp(const Vec3& from, const Vec3& to, double t) {
    const double cosine = std::clamp(Dot(from, to), -1.0, 1.0);
    const double angle = std::acos(cosine);
    if (angle < 1e-9) return to;
    const double s = std::sin(angle);
    return Unit(from * (std::sin((1.0 - t) * angle) / s) + to * (std::sin(t * angle) / s));
}

inline double AngleBetween(const Vec3& a, const Vec3& b) {
    return std::acos(std::clamp(Dot(a, b), -1.0, 1.0));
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

}  // namespace make_session
