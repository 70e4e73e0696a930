/*
 * Turns the three axis codes into the indices in axisMapping, checks the codes and the scale
 * factors, and logs both. A caller that changes AxisX, AxisY or AxisZ must call it afterwards for
 * the mapping to follow.
 */
#include "kovra/setup/scale_axis.h"

#include <cmath>

#include "kovra/geometry/axis_mapping.h"
#include "kovra/host/host.h"
#include "kovra/settings/settings.h"
#include "kovra/terminal/terminal.h"

CPoint3 scaleVector;

namespace {

constexpr unsigned kHighestAxisCode = 5;

bool IsZeroScale(double value) {
    // Not-a-number compares unequal to 0.0, so it needs its own test.
    return std::isnan(value) || value == 0.0;
}

}  // namespace

int InitializeScaleAxis() {
    const unsigned codes[3] = {AxisX.load(), AxisY.load(), AxisZ.load()};
    unsigned indices[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Neighbouring codes share an index: 0 and 1 give 0, 2 and 3 give 1, 4 and 5 give 2.
        indices[axis] = codes[axis] >> 1U;
        axisMapping[axis].store(static_cast<std::uint8_t>(indices[axis]));
    }

    int result = kScaleAxisOk;
    if (indices[0] == indices[1] || indices[0] == indices[2] || indices[1] == indices[2] ||
        codes[0] > kHighestAxisCode || codes[1] > kHighestAxisCode || codes[2] > kHighestAxisCode) {
        result = kScaleAxisBadCodes;
    }
    // Tested last, so a zero factor replaces a bad-codes result: when both hold, the function
    // returns 2.
    if (IsZeroScale(scaleVector.x) || IsZeroScale(scaleVector.y) || IsZeroScale(scaleVector.z)) {
        result = kScaleAxisZeroScale;
    }

    debug.Printf(L"InitializeScaleAxis\n   axis %d, %d, %d and %d, %d, %d\n", indices[0],
                 indices[1], indices[2], codes[0], codes[1], codes[2]);
    debug.Printf(L"    %lf, %lf, %lf\n", scaleVector.x, scaleVector.y, scaleVector.z);
    return result;
}
