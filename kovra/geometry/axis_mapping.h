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

// Transforms three doubles in place: toMachine non-zero maps arm axes to
// machine axes, zero maps machine axes back to arm axes. An index byte above
// 2 (stored for an axis code above 5) feeds that machine axis 0.0, since the
// input has three coordinates only.
void MapAxes(double* v, int toMachine);
