#include "kovra/driver/reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "kovra/driver/driver_state.h"
#include "kovra/driver/mouse.h"
#include "kovra/geometry/axis_mapping.h"
#include "kovra/host/cms.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/volcomp.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/sinks.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kInchesPerMillimetre = 0.03937007874015748;
constexpr double kMillimetresPerInch = 25.4;
// A part program-less machine is treated as working in millimetres.
constexpr double kDefaultUnitScale = 25.4;

double UnitScaleOf(const CQMXpart_program* program) {
    return program != nullptr ? program->m_unitScale.load(std::memory_order_relaxed)
                              : kDefaultUnitScale;
}

// The state one reader thread keeps to itself.
struct ReaderLocals {
    int arm_number = 0;
    int last_arm_number = -1;
    bool button_held = false;
    int select_spare = 0;  // ArmSelect's scratch value; the driver never reads it
    // The device whose name was read last, and the arm number it gave: a
    // device never changes once the host has published it, so its name is
    // read once, not on every pass.
    const CQMXdevice* device = nullptr;
    int device_arm = 0;
};

// Numbers the captures across reader threads, so that a restarted reader
// never reuses a number the timer has already reported.
std::atomic<std::uint64_t> capture_count{0};

// The number of a device named "KOVRA<n>", as "KOVRA%d" scans it (blanks
// and a sign allowed before the digits); 0 for any other name.
int ArmNumberOf(const std::wstring& deviceName) {
    static constexpr wchar_t kPrefix[] = L"KOVRA";
    constexpr std::size_t kPrefixLength = std::size(kPrefix) - 1;
    if (deviceName.compare(0, kPrefixLength, kPrefix) != 0) return 0;
    const long long number = platform::ReadInteger(deviceName.c_str() + kPrefixLength);
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

// Whether every value of a sample that the driver uses is a finite number:
// both points, and angles 5 and 6 for the shank. The other angles are only
// logged.
bool FiniteSample(const double* sample, const double* angles) {
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(sample[i])) return false;
    }
    return std::isfinite(angles[4]) && std::isfinite(angles[5]);
}

void SelectArm(CQMXpart_program* program, ReaderLocals& locals) {
    if (program == nullptr || program->m_setup == nullptr) return;
    const CQMXdevice* device = program->m_setup->m_device.load(std::memory_order_acquire);
    if (device == nullptr) return;
    if (device != locals.device) {
        locals.device_arm = ArmNumberOf(device->m_deviceName);
        locals.device = device;
    }
    locals.arm_number = locals.device_arm;
    if (locals.arm_number != 0 && locals.arm_number != locals.last_arm_number) {
        ArmSelect(&locals.arm_number, &locals.select_spare);
        locals.last_arm_number = locals.arm_number;
    }
}

void HandleButtons(int status, const double* sample, const CPoint3& point, ReaderLocals& locals) {
    const bool inMouseMode = mouse_mode.load() != 0;

    if (!inMouseMode && locals.button_held &&
        platform::clock() - press_clock.load() >= kLongPressMs) {
        MessageBeep(MB_ICONEXCLAMATION);
    }

    if (locals.button_held && (status & kArmCommandButton) == 0) {
        if (ignore_release.load() == 0) {
            if (mouse_mode.load() != 0) {
                left_up.store(1);
            } else if (platform::clock() - press_clock.load() < kLongPressMs) {
                hit_point.Store(point);
                hit_pending.store(1);
                short_press.store(1);
            } else {
                long_press.store(1);
            }
        }
        locals.button_held = false;
        ignore_release.store(0);
    }

    if ((status & kArmCaptureButton) != 0) {
        if (locals.button_held && mouse_mode.load() == 0) {
            left_down.store(0);
            left_up.store(0);
            right_down.store(0);
            right_up.store(0);
            ignore_release.store(1);
            mouse_mode.store(1);
        } else if (mouse_mode.load() != 0) {
            right_down.store(1);
            right_up.store(1);
        } else {
            CPoint3 direction(sample[3] - sample[0], sample[4] - sample[1], sample[5] - sample[2]);
            direction.MakeUnit();
            MapAxes(direction, 1);
            if (debug.Writing()) {
                debug.Printf(L"point_EXT=%lf,%lf,%lf vector_dir=%lf,%lf,%lf\n", sample[3],
                             sample[4], sample[5], direction.x, direction.y, direction.z);
            }
            vector_dir.Store(direction);
            captured.Store(CaptureRecord{point, direction, capture_count.fetch_add(1) + 1});
            capture_ready.store(1);
        }
    } else if ((status & kArmCommandButton) != 0) {
        if (!locals.button_held) {
            press_clock.store(platform::clock());
            left_down.store(1);
        }
        locals.button_held = true;
    } else if ((status & kArmPositionAvailable) != 0 && mouse_mode.load() == 0) {
        reading_ready.store(1);
    }
}

void ReadOnePass(ReaderLocals& locals) {
    CQMXpart_program* program = FetchPartProgram();
    SelectArm(program, locals);

    double sample[6] = {};
    double angles[7] = {};
    const int status = ArmRead(sample, angles);
    arm_status.store(status);
    // The read blocks at the arm's pace, and the host may change its units
    // meanwhile: the units of this moment serve the point and the probe
    // offset alike.
    program = FetchPartProgram();
    const double unitScale = UnitScaleOf(program);

    // The log lines' arguments (a clock read among them) cost nothing while
    // the log is off.
    if (debug.Writing()) {
        debug.Printf(L"button=%d pnt=%lf,%lf,%lf angs=%lf,%lf,%lf,%lf,%lf,%lf,%lf clock=%d\n",
                     status, sample[0], sample[1], sample[2], angles[0], angles[1], angles[2],
                     angles[3], angles[4], angles[5], angles[6],
                     static_cast<int>(platform::clock()));
    }

    // A faulty arm library may hand over NaN or infinity: such a sample is no
    // point, hit, answer or pointer move, and its buttons wait for the next
    // finite one.
    if (!FiniteSample(sample, angles)) {
        if (debug.Writing()) {
            debug.Printf(
                L"sample not finite, ignored: pnt=%lf,%lf,%lf point_EXT=%lf,%lf,%lf "
                L"angle5=%lf angle6=%lf\n",
                sample[0], sample[1], sample[2], sample[3], sample[4], sample[5], angles[4],
                angles[5]);
        }
        return;
    }

    // The shank's direction follows from joints 6 (a) and 5 (b) alone.
    const double a = angles[5] / kDegreesPerRadian;
    const double b = angles[4] / kDegreesPerRadian;
    CPoint3 shank(std::cos(b) * std::sin(a), -std::sin(b) * std::sin(a), -std::cos(a));

    // The tip offset comes in host units along the machine axes; the
    // compensation wants it in millimetres, reversed, in the arm's axes.
    CQMXtip_data* tip = current_tip.load();
    CPoint3 probe = tip != nullptr ? tip->get_meas_xyz(0, 0) : CPoint3();
    probe *= -kMillimetresPerInch / unitScale;
    MapAxes(probe, 0);

    // The methods' tables are measured in millimetres along the arm's axes,
    // as the probe vector is: the point is corrected before it is mapped to
    // the machine's axes and converted to the host's units.
    CPoint3 point(sample[0], sample[1], sample[2]);
    Volcomp* method = active_volcomp.load(std::memory_order_acquire);
    if (method != nullptr && method->IsValid() != 0) {
        method->CompensateFromCMM(probe, &point, &point);
    }

    MapAxes(point, 1);
    MapAxes(shank, 1);
    if (mouse_mode.load() == 0) point *= unitScale * kInchesPerMillimetre;

    arm_point.Store(point);
    vector_shank.Store(shank);

    if (debug.Writing()) {
        debug.Printf(
            L"point=%lf,%lf,%lf vector_shank=%lf,%lf,%lf current_command=%d,active_call_back=%Ix\n",
            point.x, point.y, point.z, shank.x, shank.y, shank.z, current_command.load(),
            Address(active_call_back.load()));
    }

    HandleButtons(status, sample, point, locals);

    if (mouse_mode.load() != 0) MouseStep(point, shank);
}

}  // namespace

UINT ReaderThreadProc(void* param) {
    auto* control = static_cast<ReaderControl*>(param);
    ReaderLocals locals;
    while (control->run.load(std::memory_order_acquire) != 0) ReadOnePass(locals);
    ArmClose(control->window);
    return 0;
}
