/*
 * Holds the process-wide axis mapping and converts vectors through it in place.
 */
#include "kovra/geometry/axis_mapping.h"

// Until written, the zero bytes make each machine axis pick x: (1, 2, 3) becomes (1, 1, 1).
std::atomic<std::uint8_t> axisMapping[kAxisMappingSize] = {};

std::atomic<std::uint8_t>& AxisX = axisMapping[3];
std::atomic<std::uint8_t>& AxisY = axisMapping[4];
std::atomic<std::uint8_t>& AxisZ = axisMapping[5];

void MapAxes(double* v, int toMachine) {
    const AxisMap map = AxisMap::Current();
    if (toMachine != 0) {
        map.ToMachine(v[0], v[1], v[2]);
    } else {
        map.ToArm(v[0], v[1], v[2]);
    }
}
