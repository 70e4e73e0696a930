/*
 * Permutes and negates coordinate triples by six shared bytes, which are loaded anew on each call,
 * so a changed code applies from the next call without a lock.
 */
#include "kovra/geometry/axis_mapping.h"

std::atomic<std::uint8_t> axisMapping[kAxisMappingSize] = {};

std::atomic<std::uint8_t>& AxisX = axisMapping[3];
std::atomic<std::uint8_t>& AxisY = axisMapping[4];
std::atomic<std::uint8_t>& AxisZ = axisMapping[5];

namespace {

constexpr int kCoordinates = 3;

double Pick(const double* from, std::uint8_t index) {
    return index < kCoordinates ? from[index] : 0.0;
}

bool Negated(int axis) {
    return (axisMapping[kCoordinates + axis].load(std::memory_order_relaxed) & 1U) != 0U;
}

std::uint8_t IndexOf(int axis) {
    return axisMapping[axis].load(std::memory_order_relaxed);
}

}  // namespace

void MapAxes(double* v, int toMachine) {
    const double copy[kCoordinates] = {v[0], v[1], v[2]};
    if (toMachine != 0) {
        // With index bytes 1, 0, 2 and codes 3, 2, 4, (5, 7, 9) becomes (-7, 5, 9): only code 3 is
        // odd.
        for (int i = 0; i < kCoordinates; ++i) {
            v[i] = Pick(copy, IndexOf(i));
            if (Negated(i)) v[i] = -v[i];
        }
    } else {
        double t[kCoordinates];
        for (int i = 0; i < kCoordinates; ++i) t[i] = Negated(i) ? -copy[i] : copy[i];
        for (int i = 0; i < kCoordinates; ++i) v[i] = Pick(t, IndexOf(i));
    }
}
