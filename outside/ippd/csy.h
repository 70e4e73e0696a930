#pragma once
// Coordinate systems: the chain machine -> MultipleArmCsy ->
// MoveableMachineCsy -> PartCsy, each link a transformation
// p' = M p + (X0, Y0, Z0) with M = Rz(phi) Rx(theta) Rz(psi).

#include <array>
#include <optional>
#include <string_view>

namespace ippd {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;

    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    double Dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    double Norm() const;
    // Unit length, for any finite components; a zero vector, or one with a
    // component that is not finite, becomes zero.
    Vec3 Unit() const;
};

// The coordinate systems a client can name.
enum class Csy {
    kMachine,
    kMultipleArm,
    kMoveableMachine,
    kPart,
    kJogDisplay,  // stored and returned, never selected
    kJogMove,
    kSensor,
};
inline constexpr int kCsyCount = 7;

std::optional<Csy> CsyByName(std::string_view name);
const char* CsyName(Csy csy);
// Whether SetCoordSystem may select it.
bool Selectable(Csy csy);
// Whether Get/SetCsyTransformation may name it (every one but MachineCsy).
bool HasTransformation(Csy csy);

struct Transformation {
    Vec3 origin;         // X0, Y0, Z0: the previous frame's origin in this frame, mm
    double theta = 0.0;  // degrees, 0 to 180
    double psi = 0.0;    // degrees, kept in [0, 360)
    double phi = 0.0;

    Vec3 Point(const Vec3& p) const;         // previous frame -> this frame
    Vec3 Vector(const Vec3& v) const;        // M v
    Vec3 InversePoint(const Vec3& p) const;  // this frame -> previous frame
    Vec3 InverseVector(const Vec3& v) const;

private:
    std::array<double, 9> Matrix() const;
};

// Angles taken mod 360 into [0, 360).
double NormalisedAngle(double degrees);

// The transformations of every frame, and the frame that is selected.
class CsyChain {
public:
    Transformation& Of(Csy csy) { return transforms_[static_cast<int>(csy)]; }
    const Transformation& Of(Csy csy) const { return transforms_[static_cast<int>(csy)]; }
    // Machine coordinates to those of csy, and back.
    Vec3 ToFrame(Csy csy, const Vec3& machine) const;
    Vec3 VectorToFrame(Csy csy, const Vec3& machine) const;
    Vec3 FromFrame(Csy csy, const Vec3& p) const;
    Vec3 VectorFromFrame(Csy csy, const Vec3& v) const;
    // Whether a change of csy's transformation moves points of frame.
    static bool OnChainOf(Csy csy, Csy frame);

private:
    std::array<Transformation, kCsyCount> transforms_{};
};

}  // namespace ippd
