// The host's command exports. A hand-guided arm cannot carry out motion, so
// motion commands are answered at once; commands that need a point from the
// operator leave a command code that the timer serves. Each export runs its
// body under RunGuarded, named as the host calls it.

#include "kovra/driver/driver_state.h"
#include "kovra/driver/exports.h"
#include "kovra/driver/guard.h"
#include "kovra/driver/timer.h"
#include "kovra/terminal/terminal.h"

namespace {

// A hand-guided arm is always in manual mode, whatever else fails.
constexpr int kInManual = 1;

// The end of a scan as the host expects to hear it.
void ReportScanEnd(CQMXinterface* callBack) {
    // The call-back is used unchecked here, so a caller must test it for null first, as
    // driver_end_manual_scan and driver_begin_dcc_scan do.
    callBack->SetStatus(2, 1);
    callBack->SetStatus(1, 0);
    callBack->SetStatus(16, 0);
}

// Leaves hit_pending alone: a caller that must also drop a stored short press stores 0 there
// itself. With the tip set to null, the reader has no tip left to ask for a probe offset.
void ClearCommand() {
    command_state.current_command.Store(CommandCode::kIdle);
    command_state.current_tip.Store(nullptr);
    command_state.active_call_back.Store(nullptr);
}

// What every motion command does: answer at once, then forget the command.
void FinishMotion(CQMXinterface* callBack) {
    // A null call-back is skipped by Answer, so the state is still cleared when the host passes
    // none. The null point and vector tell the host that the command is over without giving it a
    // position.
    command_state.hit_pending.Store(0);
    Answer(callBack, nullptr, nullptr);
    ClearCommand();
}

// Either pointer may be null, as in driver_stop_probe: the call-back is printed as a number and
// TipName turns a null tip into NONE.
void LogCommand(const wchar_t* name, CQMXinterface* callBack, CQMXtip_data* tip) {
    debug.Print(L"CMM=%s %s call_back=%Ix, tip=%s\n", CmmName(), name, Address(callBack),
                TipName(tip));
}

// Leaves the answer to the timer, which runs on this same thread and so cannot see these stores
// half done. Clearing hit_pending keeps a short press made before the command from being handed to
// a later driver_read_position.
void AwaitHit(CQMXinterface* callBack, CQMXtip_data* tip) {
    command_state.active_call_back.Store(callBack);
    command_state.hit_pending.Store(0);
    command_state.current_tip.Store(tip);
    command_state.current_command.Store(CommandCode::kAwaitHit);
}

}  // namespace

extern "C" {

// Answers at once if a short press has left a point, otherwise leaves kAwaitPosition for the next
// plain sample. With hit_pending 1 and hit_point (10, 20, 30), the host gets (10, 20, 30) inside
// this call and current_command keeps its value. With hit_pending 0, nothing is answered here and
// current_command becomes 6.
void driver_read_position(CQMXinterface* callBack, CQMXtip_data* tip) noexcept {
    RunGuarded(L"driver_read_position", [&] {
        FetchPartProgram();
        LogCommand(L"driver_read_position", callBack, tip);
        command_state.current_tip.Store(tip);
        command_state.active_call_back.Store(callBack);
        // The flag must be read before hit_point, because the reader stores the point first and
        // then sets the flag. A null call-back takes the waiting branch even when a hit is
        // pending.
        if (command_state.hit_pending.Load() != 0 && callBack != nullptr) {
            CPoint3 point = command_state.hit_point.Load();
            Answer(callBack, &point, nullptr);
        } else {
            command_state.current_command.Store(CommandCode::kAwaitPosition);
        }
        // Cleared on both paths, so one short press answers at most one read.
        command_state.hit_pending.Store(0);
    });
}

// The two points are only logged. The call returns without an answer, which comes later from a
// capture or the automatic trigger.
void driver_manual_hit(CQMXinterface* callBack, double* a, double* b, CQMXtip_data* tip) noexcept {
    RunGuarded(L"driver_manual_hit", [&] {
        FetchPartProgram();
        LogCommand(L"driver_manual_hit", callBack, tip);
        const CPoint3 pa(a);
        const CPoint3 pb(b);
        debug.Print(L"CMM=%s meas vals=%lf,%lf,%lf,%lf,%lf,%lf\n", CmmName(), pa.x, pa.y, pa.z,
                    pb.x, pb.y, pb.z);
        AwaitHit(callBack, tip);
    });
}

// Waits for the operator just as driver_manual_hit does: the speeds, distances and check value
// reach the log but have no effect on the measurement.
void driver_measure_point(CQMXinterface* callBack, double* a, double* b, CQMXtip_data* tip,
                          double speed, double touchSpeed, double preHit, double retract,
                          double check) noexcept {
    RunGuarded(L"driver_measure_point", [&] {
        FetchPartProgram();
        LogCommand(L"driver_measure_point", callBack, tip);
        const CPoint3 pa(a);
        const CPoint3 pb(b);
        debug.Print(
            L"CMM=%s meas vals=%lf,%lf,%lf,%lf,%lf,%lf speed=%lf touchspeed=%lf prehit=%lf "
            L"retract=%lf check=%lf\n",
            CmmName(), pa.x, pa.y, pa.z, pb.x, pb.y, pb.z, speed, touchSpeed, preHit, retract,
            check);
        AwaitHit(callBack, tip);
    });
}

void driver_go_manual(CQMXinterface* callBack) noexcept {
    RunGuarded(L"driver_go_manual", [&] {
        FetchPartProgram();
        debug.Print(L"CMM=%s driver_go_manual call_back=%Ix\n", CmmName(), Address(callBack));
        command_state.hit_pending.Store(0);
        // The state is cleared before the answer, so a command that the host starts from inside
        // ReportResult keeps the state it sets.
        ClearCommand();
        Answer(callBack, nullptr, nullptr);
    });
}

// There is no call-back parameter, and a call-back still waiting from an earlier command is
// forgotten without an answer.
void driver_stop_probe() noexcept {
    RunGuarded(L"driver_stop_probe", [&] {
        FetchPartProgram();
        LogCommand(L"driver_stop_probe", nullptr, nullptr);
        command_state.hit_pending.Store(0);
        ClearCommand();
        // A plain field is enough here because the timer, which uses it for the AutoTrigger beeps,
        // runs on this thread too.
        timer_state.beep_interval = 0;
    });
}

int driver_in_manual() noexcept {
    return RunGuarded(L"driver_in_manual", kInManual, [&] {
        FetchPartProgram();
        debug.Print(L"CMM=%s driver_in_manual\n", CmmName());
        return kInManual;
    });
}

void driver_read_ph9(CQMXinterface* callBack) noexcept {
    RunGuarded(L"driver_read_ph9", [&] {
        FetchPartProgram();
        debug.Print(L"CMM=%s driver_read_ph9 call_back=%Ix\n", CmmName(), Address(callBack));
        command_state.hit_pending.Store(0);
        CPoint3 zero;
        Answer(callBack, &zero, nullptr);
        // Only the code is reset. The tip and call-back of an earlier command stay stored, so the
        // reader goes on asking that tip for its offset.
        command_state.current_command.Store(CommandCode::kIdle);
    });
}

void driver_begin_manual_scan(CQMXinterface* callBack, double*, double*,
                              CQMXtip_data* tip) noexcept {
    RunGuarded(L"driver_begin_manual_scan", [&] {
        FetchPartProgram();
        LogCommand(L"driver_begin_manual_scan", callBack, tip);
        command_state.hit_pending.Store(0);
        command_state.current_command.Store(CommandCode::kManualScan);
        // The restarted timer's id replaces the old one, since StopRunning kills the timer by the
        // id stored here.
        lifecycle_state.timer_id = RestartTimer(lifecycle_state.timer_id, kScanTimerPeriodMs);
        command_state.current_tip.Store(tip);
        command_state.active_call_back.Store(callBack);
    });
}

void driver_end_manual_scan() noexcept {
    RunGuarded(L"driver_end_manual_scan", [&] {
        FetchPartProgram();
        debug.Print(L"CMM=%s driver_end_manual_scan\n", CmmName());
        command_state.hit_pending.Store(0);
        lifecycle_state.timer_id = RestartTimer(lifecycle_state.timer_id, kTimerPeriodMs);
        // ClearCommand would not do here: it sets active_call_back to null, and the scan's end
        // must still be reported to that call-back below.
        command_state.current_command.Store(CommandCode::kIdle);
        command_state.current_tip.Store(nullptr);
        if (CQMXinterface* callBack = command_state.active_call_back.Load())
            ReportScanEnd(callBack);
        command_state.active_call_back.Store(nullptr);
    });
}

// The target is only logged and the host is answered straight away, with no wait for the arm to
// reach it.
void driver_move_absolute(CQMXinterface* callBack, double* point, CQMXtip_data* tip,
                          double speed) noexcept {
    RunGuarded(L"driver_move_absolute", [&] {
        FetchPartProgram();
        LogCommand(L"driver_move_absolute", callBack, tip);
        const CPoint3 target(point);
        debug.Print(L"CMM=%s absolute movept=%lf,%lf,%lf speed=%lf\n", CmmName(), target.x,
                    target.y, target.z, speed);
        FinishMotion(callBack);
    });
}

void driver_move_relative(CQMXinterface* callBack, double* point, CQMXtip_data* tip,
                          double speed) noexcept {
    RunGuarded(L"driver_move_relative", [&] {
        FetchPartProgram();
        LogCommand(L"driver_move_relative", callBack, tip);
        const CPoint3 target(point);
        // The values are logged as the host gave them and are not added to any current position.
        debug.Print(L"CMM=%s relative movept=%lf,%lf,%lf, speed=%lf\n", CmmName(), target.x,
                    target.y, target.z, speed);
        FinishMotion(callBack);
    });
}

// Does not use FinishMotion, which answers with a null point: here the host is given a point
// object, as in driver_read_ph9.
void driver_move_ph9(CQMXinterface* callBack, CQMXtip_data* tip) noexcept {
    RunGuarded(L"driver_move_ph9", [&] {
        FetchPartProgram();
        LogCommand(L"driver_move_ph9", callBack, tip);
        command_state.hit_pending.Store(0);
        CPoint3 zero;
        Answer(callBack, &zero, nullptr);
        ClearCommand();
    });
}

void driver_circular_move(CQMXinterface* callBack, double* point, double* centre, int largeArc,
                          CQMXtip_data* tip, double speed) noexcept {
    RunGuarded(L"driver_circular_move", [&] {
        FetchPartProgram();
        LogCommand(L"driver_circular_move", callBack, tip);
        const CPoint3 target(point);
        const CPoint3 middle(centre);
        debug.Print(
            L"CMM=%s circular movept=%lf,%lf,%lf cntrpt=%lf,%lf,%lf large_arc=%s speed=%lf\n",
            CmmName(), target.x, target.y, target.z, middle.x, middle.y, middle.z,
            largeArc != 0 ? L"TRUE" : L"FALSE", speed);
        FinishMotion(callBack);
    });
}

// The unnamed angle, mode and speed are ignored and not logged either.
void driver_move_rotab(CQMXinterface* callBack, double, int, CQMXtip_data* tip, double) noexcept {
    RunGuarded(L"driver_move_rotab", [&] {
        FetchPartProgram();
        LogCommand(L"driver_move_rotab", callBack, tip);
        FinishMotion(callBack);
    });
}

void driver_change_tool(CQMXinterface* callBack, double*, double*, double*, int, double, double,
                        CQMXtip_data*, double) noexcept {
    RunGuarded(L"driver_change_tool", [&] {
        FetchPartProgram();
        FinishMotion(callBack);
    });
}

void driver_begin_dcc_scan(CQMXinterface* callBack, CQMXtip_data* tip) noexcept {
    RunGuarded(L"driver_begin_dcc_scan", [&] {
        FetchPartProgram();
        LogCommand(L"driver_begin_dcc_scan", callBack, tip);
        command_state.hit_pending.Store(0);
        // The test is for ReportScanEnd, as Answer checks for null itself. The scan is reported as
        // ended before the command is answered, all within this call.
        if (callBack != nullptr) {
            ReportScanEnd(callBack);
            Answer(callBack, nullptr, nullptr);
        }
        ClearCommand();
    });
}

// Ignores its arguments, but still refreshes driver_part_program, which the timer uses.
void driver_send_readouts(double*, double, double*) noexcept {
    RunGuarded(L"driver_send_readouts", [&] { FetchPartProgram(); });
}

// Changes no state. The code is cast because a scoped enum does not convert to the int that %d
// expects: a command awaiting a hit is logged as 8.
LONG HandleCommNotification(UINT, LONG) noexcept {
    return RunGuarded(L"HandleCommNotification", LONG{0}, [&] {
        debug.Print(L"CMM=%s HandleCommNotification call_back=%Ix,current_command=%d\n", CmmName(),
                    Address(command_state.active_call_back.Load()),
                    static_cast<int>(command_state.current_command.Load()));
        return 0;
    });
}

void driver_calibrate_probe() noexcept {
    RunGuarded(L"driver_calibrate_probe",
               [&] { debug.Print(L"CMM=%s driver_calibrate_probe\n", CmmName()); });
}

// Nothing to wait for, and nothing to guard.
void driver_wait_end() noexcept {}

}  // extern "C"
