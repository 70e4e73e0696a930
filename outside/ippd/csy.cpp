#include "outside/ippd/csy.h"

#include <algorithm>
#include <cmath>

namespace ippd {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct CsyEntry {
    Csy csy;
    const char* name;
};

// CsyName indexes this table by enum value, so the rows must keep the order of Csy.
constexpr CsyEntry kCsyNames[] = {
    {Csy::kMachine, "MachineCsy"},
    {Csy::kMultipleArm, "MultipleArmCsy"},
    {Csy::kMoveableMachine, "MoveableMachineCsy"},
    {Csy::kPart, "PartCsy"},
    {Csy::kJogDisplay, "JogDisplayCsy"},
    {Csy::kJogMove, "JogMoveCsy"},
    {Csy::kSensor, "SensorCsy"},
};

// The links from machine to the frame, in order.
int ChainLength(Csy csy) {
    switch (csy) {
        case Csy::kMultipleArm:
            return 1;
        case Csy::kMoveableMachine:
            return 2;
        case Csy::kPart:
            return 3;
        // Frames off the chain get no links, so conversions to or from them return the input
        // unchanged.
        default:
            return 0;
    }
}

constexpr Csy kChain[] = {Csy::kMultipleArm, Csy::kMoveableMachine, Csy::kPart};

}  // namespace

double Vec3::Norm() const {
    // Squares of components beyond 1e154 would overflow.
    return std::hypot(x, y, z);
}

Vec3 Vec3::Unit() const {
    // Scaled by the largest component first, so that no length overflows.
    const double m = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
    if (!(m > 0.0) || !std::isfinite(m)) return {};
    const Vec3 s{x / m, y / m, z / m};
    const double n = s.Norm();
    return {s.x / n, s.y / n, s.z / n};
}

std::optional<Csy> CsyByName(std::string_view name) {
    for (const CsyEntry& e : kCsyNames) {
        if (name == e.name) return e.csy;
    }
    return std::nullopt;
}

const char* CsyName(Csy csy) {
    return kCsyNames[static_cast<int>(csy)].name;
}

bool Selectable(Csy csy) {
    return csy == Csy::kMachine || csy == Csy::kMultipleArm || csy == Csy::kMoveableMachine ||
           csy == Csy::kPart;
}

bool HasTransformation(Csy csy) {
    return csy != Csy::kMachine;
}

double NormalisedAngle(double degrees) {
    // fmod keeps the sign of its input: -90 stays -90 here and becomes 270 on the next line.
    double a = std::fmod(degrees, 360.0);
    if (a < 0.0) a += 360.0;
    // A tiny negative remainder plus 360 can round to exactly 360, which lies outside the range.
    return a >= 360.0 ? 0.0 : a;
}

std::array<double, 9> Transformation::Matrix() const {
    const double c1 = std::cos(theta * kPi / 180.0), s1 = std::sin(theta * kPi / 180.0);
    const double c2 = std::cos(psi * kPi / 180.0), s2 = std::sin(psi * kPi / 180.0);
    const double c3 = std::cos(phi * kPi / 180.0), s3 = std::sin(phi * kPi / 180.0);
    // Row by row. With phi = 90 and the other angles 0, Vector turns (1, 0, 0) into (0, -1, 0).
    return {c2 * c3 - c1 * s2 * s3,
            s2 * c3 + c1 * c2 * s3,
            s1 * s3,
            -c2 * s3 - c1 * s2 * c3,
            -s2 * s3 + c1 * c2 * c3,
            s1 * c3,
            s1 * s2,
            -s1 * c2,
            c1};
}

Vec3 Transformation::Vector(const Vec3& v) const {
    const auto m = Matrix();
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

Vec3 Transformation::InverseVector(const Vec3& v) const {
    // M is a rotation: its inverse is its transpose.
    const auto m = Matrix();
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

Vec3 Transformation::Point(const Vec3& p) const {
    return Vector(p) + origin;
}

Vec3 Transformation::InversePoint(const Vec3& p) const {
    // Undoes Point in reverse: the shift comes off before the rotation.
    return InverseVector(p - origin);
}

Vec3 CsyChain::ToFrame(Csy csy, const Vec3& machine) const {
    Vec3 p = machine;
    for (int i = 0; i < ChainLength(csy); ++i) p = Of(kChain[i]).Point(p);
    return p;
}

Vec3 CsyChain::VectorToFrame(Csy csy, const Vec3& machine) const {
    Vec3 v = machine;
    for (int i = 0; i < ChainLength(csy); ++i) v = Of(kChain[i]).Vector(v);
    return v;
}

Vec3 CsyChain::FromFrame(Csy csy, const Vec3& p) const {
    Vec3 q = p;
    // The last link is undone first: for kPart that is part, moveable machine, then multiple arm.
    for (int i = ChainLength(csy) - 1; i >= 0; --i) q = Of(kChain[i]).InversePoint(q);
    return q;
}

Vec3 CsyChain::VectorFromFrame(Csy csy, const Vec3& v) const {
    Vec3 q = v;
    for (int i = ChainLength(csy) - 1; i >= 0; --i) q = Of(kChain[i]).InverseVector(q);
    return q;
}

// A frame depends on its own link and those before it: kMultipleArm affects kPart, but kPart does
// not affect kMultipleArm.
bool CsyChain::OnChainOf(Csy csy, Csy frame) {
    for (int i = 0; i < ChainLength(frame); ++i) {
        if (kChain[i] == csy) return true;
    }
    return false;
}

}  // namespace ippd
