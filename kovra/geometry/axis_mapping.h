#pragma once
// The axis mapping between the arm's axes and the machine's.
//
// axisMapping holds six bytes: 0-2 the index (0, 1, 2) of the input
// coordinate that becomes machine X, Y, Z; 3-5 the axis codes AxisX, AxisY,
// AxisZ (0-5; bit 0 set negates the coordinate). The index bytes are written
// by InitializeScaleAxis, the codes by the settings and the Axis page, all on
// the user-interface thread; the arm reader thread reads them on every pass.
// Each byte is an atomic of its own, so a reading taken while the page
// applies new codes may combine old and new bytes, never torn ones.

#include <atomic>
#include <cstdint>

constexpr int kAxisMappingSize = 6;
extern std::atomic<std::uint8_t> axisMapping[kAxisMappingSize];

// The axis codes of machine X, Y, Z (0-5): bytes 3 to 5 of the mapping, under
// the settings' names, so that the settings table stores the mapping itself.
extern std::atomic<std::uint8_t>& AxisX;
extern std::atomic<std::uint8_t>& AxisY;
extern std::atomic<std::uint8_t>& AxisZ;

// The mapping as read at one moment, so that several vectors of one sample
// are mapped alike, with the bytes read once. Inline, and kept in registers:
// the arm reader maps three vectors on every pass, and the bytes seldom
// change, so the branches on them are foreseen.
class AxisMap {
public:
    // One relaxed read of each byte.
    static AxisMap Current() noexcept {
        return AxisMap(Byte(0), Byte(1), Byte(2), Byte(3), Byte(4), Byte(5));
    }

    // Arm axes to machine axes, in place: each machine axis picks its input,
    // then takes its sign.
    void ToMachine(double& x, double& y, double& z) const noexcept {
        const double px = Pick(x, y, z, indexX_);
        const double py = Pick(x, y, z, indexY_);
        const double pz = Pick(x, y, z, indexZ_);
        x = negateX_ ? -px : px;
        y = negateY_ ? -py : py;
        z = negateZ_ ? -pz : pz;
    }

    // Machine axes to arm axes, in place: the signs first, on the inputs,
    // then the picks.
    void ToArm(double& x, double& y, double& z) const noexcept {
        const double sx = negateX_ ? -x : x;
        const double sy = negateY_ ? -y : y;
        const double sz = negateZ_ ? -z : z;
        x = Pick(sx, sy, sz, indexX_);
        y = Pick(sx, sy, sz, indexY_);
        z = Pick(sx, sy, sz, indexZ_);
    }

    // The mapping from its six bytes, and back, for handing it on with a
    // value it served: a code byte comes back as its bit 0 alone.
    static AxisMap FromBytes(const std::uint8_t (&bytes)[kAxisMappingSize]) noexcept {
        return AxisMap(bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
    }
    void ToBytes(std::uint8_t (&bytes)[kAxisMappingSize]) const noexcept {
        bytes[0] = indexX_;
        bytes[1] = indexY_;
        bytes[2] = indexZ_;
        bytes[3] = negateX_ ? 1U : 0U;
        bytes[4] = negateY_ ? 1U : 0U;
        bytes[5] = negateZ_ ? 1U : 0U;
    }

private:
    AxisMap(std::uint8_t indexX, std::uint8_t indexY, std::uint8_t indexZ, std::uint8_t codeX,
            std::uint8_t codeY, std::uint8_t codeZ) noexcept
        : indexX_(indexX),
          indexY_(indexY),
          indexZ_(indexZ),
          negateX_((codeX & 1U) != 0U),
          negateY_((codeY & 1U) != 0U),
          negateZ_((codeZ & 1U) != 0U) {}

    static std::uint8_t Byte(int i) noexcept {
        return axisMapping[i].load(std::memory_order_relaxed);
    }

    // An index above 2 has no input to pick and gives 0.0.
    static double Pick(double x, double y, double z, std::uint8_t index) noexcept {
        return index == 0 ? x : index == 1 ? y : index == 2 ? z : 0.0;
    }

    std::uint8_t indexX_;
    std::uint8_t indexY_;
    std::uint8_t indexZ_;
    bool negateX_;
    bool negateY_;
    bool negateZ_;
};

// Transforms three doubles in place: toMachine non-zero maps arm axes to
// machine axes, zero maps machine axes back to arm axes. An index byte above
// 2 (stored for an axis code above 5) feeds that machine axis 0.0, since the
// input has three coordinates only.
void MapAxes(double* v, int toMachine);
