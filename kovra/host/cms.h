#pragma once
// The arm device library (cms). On Windows the driver imports these by
// ordinal; here it links them by name, and the ordinals stay as constants.
// A user with a real arm puts its library in place of the virtual arm's.

#include "kovra/host/probe_info.h"
#include "platform/types.h"

#define CMS_API __attribute__((visibility("default")))

constexpr int kArmOpenOrdinal = 2;
constexpr int kArmSelectOrdinal = 3;
constexpr int kArmReadOrdinal = 4;
constexpr int kArmCloseOrdinal = 13;
constexpr int kArmProbeInfoOrdinal = 14;

// Status bits of a sample.
constexpr int kArmPositionAvailable = 0x01;
constexpr int kArmCaptureButton = 0x02;
constexpr int kArmCommandButton = 0x08;

extern "C" {

// Opens the arm; non-zero when it is connected. window: the main frame's handle.
CMS_API int ArmOpen(HWND window);
// Fills five probe records; the result is not used by the driver.
CMS_API int ArmProbeInfo(ProbeInfo* probes);
// Reads the arm with this number from now on; spare is the caller's scratch
// int. The floating-point result is the library's own and is not used.
CMS_API double ArmSelect(int* armNumber, int* spare);
// Blocks until the next sample: six doubles (the probe point, then a second
// point along the probe, millimetres) and seven joint angles (degrees).
// Returns the status word. Paces the reader.
CMS_API int ArmRead(double* point, double* angles);
// Releases the arm.
CMS_API int ArmClose(HWND window);
}
