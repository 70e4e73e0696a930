#include "kovra/driver/mouse.h"

#include <cmath>
#include <limits>

#include "kovra/driver/driver_state.h"
#include "kovra/geometry/axis_frame.h"
#include "kovra/settings/settings.h"
#include "platform/sinks.h"

CPoint3 mouse_last_point;
MouseFlags mouse_flags;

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
    // The host's speed and exit switch, and the setting, are plain numbers
    // that publish nothing: relaxed.
    int speed = driver_machine != nullptr
                    ? driver_machine->m_mouseSpeed.load(std::memory_order_relaxed)
                    : 0;
    if (speed < kMinMouseSpeed || speed > kMaxMouseSpeed) {
        speed = TrackingSpeed.load(std::memory_order_relaxed);
        if (driver_machine != nullptr) {
            driver_machine->m_mouseSpeed.store(speed, std::memory_order_relaxed);
        }
    }

    const CAxisFrame frame(shank, CPoint3(0.0, 0.0, 0.0));

    DWORD flags = MOUSEEVENTF_MOVE;
    const bool exitArmed = driver_machine != nullptr &&
                           driver_machine->m_mouseExit.load(std::memory_order_relaxed) != 0;
    if ((mouse_flags.right_down != 0 || mouse_flags.left_down != 0) && exitArmed) {
        reader_published.mouse_mode.Store(0);
        if (mouse_flags.left_down != 0) mouse_flags.ignore_release = 1;
    } else {
        if (mouse_flags.right_down != 0) flags |= MOUSEEVENTF_RIGHTDOWN;
        if (mouse_flags.right_up != 0) flags |= MOUSEEVENTF_RIGHTUP;
        if (mouse_flags.left_down != 0) flags |= MOUSEEVENTF_LEFTDOWN;
        if (mouse_flags.left_up != 0) flags |= MOUSEEVENTF_LEFTUP;
    }
    mouse_flags.left_up = 0;
    mouse_flags.left_down = 0;
    mouse_flags.right_up = 0;
    mouse_flags.right_down = 0;

    CPoint3 delta = point - mouse_last_point;
    frame.RotateVector(delta, delta);
    const LONG dx = PointerCounts(-speed * delta.x);
    const LONG dy = PointerCounts(-speed * delta.y);
    mouse_event(flags, dx, dy, 0, 0);

    mouse_last_point = point;
}
