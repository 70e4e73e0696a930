/*
 * Turns what the reader thread publishes into answers, hits, commands and readouts for the host,
 * one timer tick at a time. A tick takes the event flags in a fixed order: capture, presses, then
 * the plain reading, whose handling may go on to test for an automatic hit. The current command
 * decides whether a point answers a waiting call, goes out unasked or only refreshes the readouts.
 * What must last from one tick to the next, such as the last capture reported and the beep
 * interval, is kept in timer_state.
 */
#include "kovra/driver/timer.h"

#include "kovra/driver/driver_state.h"
#include "kovra/driver/guard.h"
#include "kovra/host/string_ids.h"
#include "kovra/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/sinks.h"
#include "platform/timer.h"

namespace {

constexpr DWORD kTriggerBeepHz = 1000;
constexpr DWORD kTriggerBeepMs = 50;
constexpr unsigned kForceTypeTestOption = 0x200000;
// Feature types that trigger whatever their state once the type test is on.
constexpr int kAlwaysTriggerTypes[] = {612, 621, 604, 622, 618, 619};

constexpr int kStateWaiting = 0;
constexpr int kStateMeasuring = 1;

void SetupFlags(int& flagA, int& flagB) {
    CQMXpart_program* program = driver_part_program.Load();
    const CQMXsetup* setup = program != nullptr ? program->m_setup : nullptr;
    flagA = setup != nullptr ? setup->m_triggerFlagA : 0;
    flagB = setup != nullptr ? setup->m_triggerFlagB : 0;
}

// Whether the feature chain asks for an automatic hit now.
bool FeatureWantsHit(CQMXinterface* callBack, int flagA) {
    CQMXfeature* feature = callBack->m_feature;
    if (feature == nullptr) return false;
    const int state = feature->QueryState();
    if (state == kStateMeasuring) return true;

    // Tested before the state check below, so a listed type wants a hit even in a state that is
    // neither waiting nor measuring.
    if (flagA != 0 || (callBack->m_options & kForceTypeTestOption) != 0) {
        for (int type : kAlwaysTriggerTypes) {
            if (feature->TypeCode() == type) return true;
        }
    }

    if (state != kStateWaiting) return false;
    // Waiting links are passed over and the first other link decides: waiting, waiting, measuring
    // gives true; waiting, then any third state, gives false, as does a chain that waits to its
    // end.
    for (CQMXfeature* link = feature; link != nullptr; link = link->m_next) {
        const int linkState = link->QueryState();
        if (linkState == kStateMeasuring) return true;
        if (linkState != kStateWaiting) return false;
    }
    return false;
}

void AutomaticTrigger(CQMXinterface* callBack) {
    int flagA = 0;
    int flagB = 0;
    SetupFlags(flagA, flagB);
    if (!FeatureWantsHit(callBack, flagA)) return;

    CPoint3 point = reader_published.arm_point.Load();
    CPoint3 shank = reader_published.vector_shank.Load();
    timer_state.table_point = point;
    rot_to_table(driver_machine, 0, timer_state.table_point, 0.0, callBack->m_tip, nullptr);

    int triggered = 0;
    if (command_state.current_command.Load() == CommandCode::kAwaitHit &&
        command_state.active_call_back.Load() != nullptr) {
        triggered = AutoTrigger(driver_part_program.Load(), timer_state.table_point, shank,
                                timer_state.previous_point, &timer_state.beep_interval);
    }
    // With both flags 0 a trigger sends no answer, and previous_point moves on as if nothing had
    // triggered.
    if (triggered != 0 && (flagB != 0 || flagA != 0)) {
        Answer(command_state.active_call_back.Load(), &point, &shank);
    } else {
        timer_state.previous_point = point;
    }
}

void HandleCapture() {
    const CaptureRecord record = reader_published.captured.Load();
    // If the reader publishes capture 6 after the flag for 5 was taken, 6 is reported now, and the
    // flag it raises finds 6 again on the next tick and stops here.
    if (record.sequence == timer_state.last_reported_capture) return;
    timer_state.last_reported_capture = record.sequence;

    CPoint3 point = record.point;
    CPoint3 direction = record.direction;
    const CommandCode command = command_state.current_command.Load();
    if (command == CommandCode::kAwaitHit) {
        Answer(command_state.active_call_back.Load(), &point, &direction);
        command_state.current_command.Store(CommandCode::kIdle);
    } else if (command == CommandCode::kIdle) {
        CPoint3 zero;
        send_hit(driver_machine, point, direction, zero, 0.0, 1, -1);
    }
    // Any other command has no use for a capture: it is dropped.
}

void HandleReading() {
    CPoint3 point = reader_published.arm_point.Load();
    CQMXinterface* callBack = command_state.active_call_back.Load();
    switch (command_state.current_command.Load()) {
        case CommandCode::kAwaitPosition:
            Answer(callBack, &point, nullptr);
            command_state.current_command.Store(CommandCode::kIdle);
            break;
        // The command stays current, so later readings answer it too; kAwaitPosition is answered
        // once and goes idle.
        case CommandCode::kManualScan:
            Answer(callBack, &point, nullptr);
            break;
        default:
            update_readouts(point, driver_machine, 0.0, nullptr, 1);
            if (command_state.current_command.Load() == CommandCode::kAwaitHit &&
                callBack != nullptr) {
                AutomaticTrigger(callBack);
            }
            break;
    }
}

// One tick: the host's events since the last one.
void Tick() {
    // Flags raised before mouse mode are not taken here; they stay set until a tick after it ends.
    if (lifecycle_state.timer_id == 0 || reader_published.mouse_mode.Load() != 0) return;

    if (timer_state.beep_interval != 0 &&
        platform::clock() - timer_state.last_beep > timer_state.beep_interval) {
        Beep(kTriggerBeepHz, kTriggerBeepMs);
        // Beep returns only when the tone is over, so the interval runs from its end: at 200 ms,
        // tones start at least 250 ms apart.
        timer_state.last_beep = platform::clock();
    }

    debug.Printf(L"TimerPosition update button=%d clock=%d\n", reader_published.arm_status.Load(),
                 static_cast<int>(platform::clock()));

    // Each flag is cleared before its event is handled, so one raised meanwhile survives for the
    // next tick.
    if (reader_published.capture_ready.Exchange(0) != 0) HandleCapture();

    if (reader_published.short_press.Exchange(0) != 0) {
        send_command(driver_machine, kHostCommandShortPress, 1, -1);
        command_state.hit_pending.Store(1);
        command_state.hit_point.Store(reader_published.arm_point.Load());
    }

    if (reader_published.long_press.Exchange(0) != 0)
        send_command(driver_machine, kHostCommandLongPress, 1, -1);

    // Comes last, so a capture that has just answered kAwaitHit leaves the command idle and this
    // reading cannot trigger a second hit.
    if (reader_published.reading_ready.Exchange(0) != 0) HandleReading();
}

}  // namespace

// The host's message loop calls this as it calls the exports, so it is
// guarded as they are.
void TimerProc(HWND, UINT, UINT_PTR, DWORD) {
    RunGuarded(L"TimerProc", Tick);
}

// Without a window SetTimer creates a new timer under a new id, so the old one must be killed or
// both would tick. The caller has to keep the returned id, which is 0 on failure; Tick does
// nothing while timer_id is 0.
UINT_PTR RestartTimer(UINT_PTR oldTimer, UINT periodMs) {
    if (oldTimer != 0) KillTimer(nullptr, oldTimer);
    return SetTimer(nullptr, 0, periodMs, TimerProc);
}
