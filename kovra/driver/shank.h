#pragma once
// The probe shank's direction as the reader publishes it: not the vector but
// what it follows from, joints 6 and 5 and the axis mapping of the pass,
// stored as a whole without a lock. The vector is made when it is read: the
// timer reads it every 200 ms, while the reader would take its sines and
// cosines on every pass. Made from the same values by the same arithmetic,
// it is the vector the reader would have stored, bit for bit.

#include <cmath>
#include <cstdint>

#include "kovra/driver/snapshot.h"
#include "kovra/geometry/axis_mapping.h"
#include "kovra/geometry/point3.h"

// The shank's direction in the arm's axes from joint 6 (a) and joint 5 (b),
// in degrees.
inline CPoint3 ArmShank(double angle6, double angle5) {
    constexpr double kDegreesPerRadian = 57.29577951308232;
    const double a = angle6 / kDegreesPerRadian;
    const double b = angle5 / kDegreesPerRadian;
    return CPoint3(std::cos(b) * std::sin(a), -std::sin(b) * std::sin(a), -std::cos(a));
}

// The same in the machine's axes, by the mapping given.
inline CPoint3 MachineShank(double angle6, double angle5, const AxisMap& axes) {
    CPoint3 shank = ArmShank(angle6, angle5);
    axes.ToMachine(shank.x, shank.y, shank.z);
    return shank;
}

class ShankSnapshot {
public:
    // For a value that the reader thread alone writes.
    void StoreFromSoleWriter(double angle6, double angle5, const AxisMap& axes) {
        std::uint8_t bytes[kAxisMappingSize];
        axes.ToBytes(bytes);
        values_.StoreFromSoleWriter({kStored, angle6, angle5, static_cast<double>(bytes[0]),
                                     static_cast<double>(bytes[1]), static_cast<double>(bytes[2]),
                                     static_cast<double>(bytes[3]), static_cast<double>(bytes[4]),
                                     static_cast<double>(bytes[5])});
    }

    // The vector of the last store, machine axes; (0, 0, 0) before any.
    CPoint3 Load() const {
        const auto v = values_.Load();
        if (v[0] != kStored) return CPoint3();
        std::uint8_t bytes[kAxisMappingSize];
        for (int i = 0; i < kAxisMappingSize; ++i) bytes[i] = static_cast<std::uint8_t>(v[3 + i]);
        return MachineShank(v[1], v[2], AxisMap::FromBytes(bytes));
    }

private:
    static constexpr double kStored = 1.0;
    // Stored or not, the two angles, the six bytes of the mapping.
    DoubleSnapshot<3 + kAxisMappingSize> values_;
};
