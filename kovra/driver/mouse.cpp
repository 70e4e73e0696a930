#include "kovra/driver/mouse.h"

#include <cmath>
#include <limits>

#include "kovra/driver/driver_state.h"
#include "kovra/geometry/axis_frame.h"
#include "kovra/settings/settings.h"
#include "platform/sinks.h"

CPoint3 mouse_last_point;

namespace {

// Pointer counts are cut toward zero; a jump too large for an int (the first
// step ever, far from the origin at a high speed) saturates instead of
// overflowing.
LONG PointerCounts(double value) {
    const double cut = std::trunc(value);
    if (std::isnan(cut)) return 0;
    if (cut >= static_cast<double>(std::numeric_limits<LONG>::max())) {
        return std::numeric_limits<LONG>::max();
    }
    if (cut <= static_cast<double>(std::numeric_limits<LONG>::min())) {
        return std::numeric_limits<LONG>::min();
    }
    return static_cast<LONG>(cut);
}

}  // namespace

void MouseStep(const CPoint3& point, const CPoint3& shank) {
    int speed = driver_machine != nullptr ? driver_machine->m_mouseSpeed.load() : 0;
    if (speed < kMinMouseSpeed || speed > kMaxMouseSpeed) {
        speed = TrackingSpeed.load();
        if (driver_machine != nullptr) driver_machine->m_mouseSpeed.store(speed);
    }

    const CAxisFrame frame(shank, CPoint3(0.0, 0.0, 0.0));

    DWORD flags = MOUSEEVENTF_MOVE;
    const bool exitArmed = driver_machine != nullptr && driver_machine->m_mouseExit.load() != 0;
    if ((right_down.load() != 0 || left_down.load() != 0) && exitArmed) {
        mouse_mode.store(0);
        if (left_down.load() != 0) ignore_release.store(1);
    } else {
        if (right_down.load() != 0) flags |= MOUSEEVENTF_RIGHTDOWN;
        if (right_up.load() != 0) flags |= MOUSEEVENTF_RIGHTUP;
        if (left_down.load() != 0) flags |= MOUSEEVENTF_LEFTDOWN;
        if (left_up.load() != 0) flags |= MOUSEEVENTF_LEFTUP;
    }
    left_up.store(0);
    left_down.store(0);
    right_up.store(0);
    right_down.store(0);

    CPoint3 delta = point - mouse_last_point;
    frame.RotateVector(delta, delta);
    const LONG dx = PointerCounts(-speed * delta.x);
    const LONG dy = PointerCounts(-speed * delta.y);
    mouse_event(flags, dx, dy, 0, 0);

    mouse_last_point = point;
}
