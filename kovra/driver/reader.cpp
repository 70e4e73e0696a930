#include "kovra/driver/reader.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <string>

#include "kovra/driver/driver_state.h"
#include "kovra/driver/guard.h"
#include "kovra/driver/mouse.h"
#include "kovra/geometry/axis_mapping.h"
#include "kovra/host/cms.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/volcomp.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/sinks.h"

namespace {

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
    platform::clock_value press_clock = 0;  // when the command button went down
    int select_spare = 0;                   // ArmSelect's scratch value; the driver never reads it
    // The device whose name was read last, and the arm number it gave: a
    // device never changes once the host has published it, so its name is
    // read once, not on every pass.
    const CQMXdevice* device = nullptr;
    int device_arm = 0;
    // The shank vector (arm axes) of the joint angles 6 and 5 read last, as
    // their bits, for the passes that need the vector itself (the log, the
    // mouse step): an arm at rest repeats its angles, and the vector follows
    // from them alone, so the sines and cosines are not taken again.
    bool shank_known = false;
    std::uint64_t shank_a_bits = 0;
    std::uint64_t shank_b_bits = 0;
    CPoint3 shank;
};

// Numbers the captures across reader threads, so that a restarted reader
// never reuses a number the timer has already reported. Only a counter (the
// capture record carries the number), so relaxed.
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

// The shank's direction in the machine's axes: ArmShank of joints 6 and 5,
// mapped as the published one is.
CPoint3 ShankOf(const double* angles, const AxisMap& axes, ReaderLocals& locals) {
    const auto aBits = std::bit_cast<std::uint64_t>(angles[5]);
    const auto bBits = std::bit_cast<std::uint64_t>(angles[4]);
    if (!locals.shank_known || aBits != locals.shank_a_bits || bBits != locals.shank_b_bits) {
        locals.shank = ArmShank(angles[5], angles[4]);
        locals.shank_a_bits = aBits;
        locals.shank_b_bits = bBits;
        locals.shank_known = true;
    }
    double x = locals.shank.x;
    double y = locals.shank.y;
    double z = locals.shank.z;
    axes.ToMachine(x, y, z);
    return CPoint3(x, y, z);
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
    const bool inMouseMode = reader_published.mouse_mode.Load() != 0;

    if (!inMouseMode && locals.button_held &&
        platform::clock() - locals.press_clock >= kLongPressMs) {
        MessageBeep(MB_ICONEXCLAMATION);
    }

    if (locals.button_held && (status & kArmCommandButton) == 0) {
        if (mouse_flags.ignore_release == 0) {
            if (reader_published.mouse_mode.Load() != 0) {
                mouse_flags.left_up = 1;
            } else if (platform::clock() - locals.press_clock < kLongPressMs) {
                command_state.hit_point.Store(point);
                command_state.hit_pending.Store(1);
                reader_published.short_press.Store(1);
            } else {
                reader_published.long_press.Store(1);
            }
        }
        locals.button_held = false;
        mouse_flags.ignore_release = 0;
    }

    if ((status & kArmCaptureButton) != 0) {
        if (locals.button_held && reader_published.mouse_mode.Load() == 0) {
            mouse_flags.left_down = 0;
            mouse_flags.left_up = 0;
            mouse_flags.right_down = 0;
            mouse_flags.right_up = 0;
            mouse_flags.ignore_release = 1;
            reader_published.mouse_mode.Store(1);
        } else if (reader_published.mouse_mode.Load() != 0) {
            mouse_flags.right_down = 1;
            mouse_flags.right_up = 1;
        } else {
            CPoint3 direction(sample[3] - sample[0], sample[4] - sample[1], sample[5] - sample[2]);
            direction.MakeUnit();
            MapAxes(direction, 1);
            if (debug.Writing()) {
                debug.Printf(L"point_EXT=%lf,%lf,%lf vector_dir=%lf,%lf,%lf\n", sample[3],
                             sample[4], sample[5], direction.x, direction.y, direction.z);
            }
            reader_published.vector_dir.Store(direction);
            reader_published.captured.Store(CaptureRecord{
                point, direction, capture_count.fetch_add(1, std::memory_order_relaxed) + 1});
            reader_published.capture_ready.Store(1);
        }
    } else if ((status & kArmCommandButton) != 0) {
        if (!locals.button_held) {
            locals.press_clock = platform::clock();
            mouse_flags.left_down = 1;
        }
        locals.button_held = true;
    } else if ((status & kArmPositionAvailable) != 0 && reader_published.mouse_mode.Load() == 0) {
        reader_published.reading_ready.Store(1);
    }
}

void ReadOnePass(ReaderLocals& locals) {
    CQMXpart_program* program = FetchPartProgram();
    SelectArm(program, locals);

    double sample[6] = {};
    double angles[7] = {};
    const int status = ArmRead(sample, angles);
    reader_published.arm_status.Store(status);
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

    // One reading of the axis mapping serves the three vectors of the pass.
    const AxisMap axes = AxisMap::Current();

    // The tip offset comes in host units along the machine axes; the
    // compensation wants it in millimetres, reversed, in the arm's axes. The
    // vectors are worked as plain doubles: a coordinate stored alone and read
    // back in a pair costs the processor a stall each time.
    CQMXtip_data* tip = command_state.current_tip.Load();
    double px = 0.0;
    double py = 0.0;
    double pz = 0.0;
    if (tip != nullptr) {
        const CPoint3 offset = tip->get_meas_xyz(0, 0);
        px = offset.x;
        py = offset.y;
        pz = offset.z;
    }
    const double toMillimetres = -kMillimetresPerInch / unitScale;
    px *= toMillimetres;
    py *= toMillimetres;
    pz *= toMillimetres;
    axes.ToArm(px, py, pz);

    // The methods' tables are measured in millimetres along the arm's axes,
    // as the probe vector is: the point is corrected before it is mapped to
    // the machine's axes and converted to the host's units.
    CPoint3 point(sample[0], sample[1], sample[2]);
    Volcomp* method = lifecycle_state.active_volcomp.Load();
    if (method != nullptr && method->IsValid() != 0) {
        method->CompensateFromCMM(CPoint3(px, py, pz), &point, &point);
    }

    // The corrected point is read back once.
    double x = point.x;
    double y = point.y;
    double z = point.z;
    axes.ToMachine(x, y, z);
    if (reader_published.mouse_mode.Load() == 0) {
        const double toHost = unitScale * kInchesPerMillimetre;
        x *= toHost;
        y *= toHost;
        z *= toHost;
    }
    point = CPoint3(x, y, z);

    // This thread is the only writer of both.
    reader_published.arm_point.StoreFromSoleWriter(point);
    reader_published.vector_shank.StoreFromSoleWriter(angles[5], angles[4], axes);

    if (debug.Writing()) {
        const CPoint3 shank = ShankOf(angles, axes, locals);
        debug.Printf(
            L"point=%lf,%lf,%lf vector_shank=%lf,%lf,%lf current_command=%d,active_call_back=%Ix\n",
            point.x, point.y, point.z, shank.x, shank.y, shank.z,
            static_cast<int>(command_state.current_command.Load()),
            Address(command_state.active_call_back.Load()));
    }

    HandleButtons(status, sample, point, locals);

    if (reader_published.mouse_mode.Load() != 0) MouseStep(point, ShankOf(angles, axes, locals));
}

}  // namespace

UINT ReaderThreadProc(void* param) {
    auto* control = static_cast<ReaderControl*>(param);
    ReaderLocals locals;
    // An exception out of a pass (no memory, a host call-back that throws)
    // would end the host's process: it ends the reader instead, logged, and
    // the host sees an arm that no longer answers.
    RunGuarded(L"ReaderThreadProc", [&] {
        while (control->run.Load() != 0) ReadOnePass(locals);
    });
    RunGuarded(L"ReaderThreadProc", [&] { ArmClose(control->window); });
    return 0;
}
