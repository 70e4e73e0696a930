#pragma once
// Process-wide state of the driver core, grouped by the thread that writes
// it: the binding to the host, what the lifecycle starts, the command state,
// what the reader publishes and the timer's own state. Two threads share it:
// the host's user-interface thread (the exports, the timer, the setup sheet)
// and the arm reader thread. The core takes no lock: a value that crosses
// threads is a RelaxedAtomic or a PublishingAtomic (shared_value.h), whose
// type names its memory order, or a snapshot read and written whole
// (snapshot.h). Each member's comment says who writes it and who reads it.

#include <cstdint>
#include <memory>

#include "kovra/driver/shank.h"
#include "kovra/driver/shared_value.h"
#include "kovra/driver/snapshot.h"
#include "kovra/geometry/point3.h"
#include "kovra/host/host.h"
#include "platform/clock.h"
#include "platform/thread.h"

class Volcomp;

// The name the driver's settings section is made from (add_cmm).
constexpr const wchar_t* kDriverName = L"KOVRA";

// The codes of current_command, as the host's tools know them.
enum class CommandCode : int {
    kIdle = 0,           // nothing awaited: a capture becomes a hit
    kInitializing = 1,   // while driver_initialize runs
    kAwaitPosition = 6,  // driver_read_position: the next plain sample answers
    kAwaitHit = 8,       // a hit: a capture, or the automatic trigger, answers
    kManualScan = 17,    // every plain sample answers, until the scan ends
};

// --- The binding to the host ----------------------------------------------

// Set once at load from global_machine_active, before any thread starts;
// read by both threads.
extern CMachineInterface* driver_machine;
// The machine's part program, fetched again by nearly every entry point and
// by the reader on every pass: both threads write it. Publishing, because the
// timer dereferences a program that the reader may have fetched.
extern PublishingAtomic<CQMXpart_program*> driver_part_program;

// Fetches driver_part_program from driver_machine (null machine: null).
CQMXpart_program* FetchPartProgram();

// --- What the lifecycle starts (user-interface thread) ----------------------

// Shared with the reader thread, which gets it as its parameter.
struct ReaderControl {
    // Written by driver_close (0: stop), read by the reader before every
    // pass. Relaxed: the stop request carries nothing; the thread's end is
    // seen through its handle's wait.
    RelaxedAtomic<int> run{1};
    HWND window = nullptr;  // the main frame's handle, for ArmClose; set before the start
};

struct LifecycleState {
    // Created by a start and freed by a close that saw the reader end.
    ReaderControl* reader_control = nullptr;
    // The driver's timer, 0 when none runs. Started by a start, restarted by
    // the manual-scan commands, killed by a close.
    UINT_PTR timer_id = 0;
    // The compensation method: made by a start after the reader runs, taken
    // by a close once no reader uses it; the reader calls it on every pass.
    // Publishing: the method's tables were loaded before the pointer is set.
    PublishingAtomic<Volcomp*> active_volcomp{nullptr};
};
extern LifecycleState lifecycle_state;

// The reader thread's handle; null when none was started. A leaked holder,
// so that the library's detach path can still use it while the library's
// static objects are being destroyed. User-interface thread only.
std::shared_ptr<CWinThread>& ReaderThread();

// --- The command state ------------------------------------------------------

// Written by the exports and the timer on the user-interface thread (the
// reader also sets the pending hit); read there, and by the reader where
// said.
struct CommandState {
    // The reader reads both for its log only: relaxed.
    RelaxedAtomic<CommandCode> current_command{CommandCode::kIdle};
    RelaxedAtomic<CQMXinterface*> active_call_back{nullptr};
    // The reader asks the tip for the probe offset on every pass. Publishing:
    // the host made the tip before the command handed it over.
    PublishingAtomic<CQMXtip_data*> current_tip{nullptr};
    // A short press left hit_point for the next driver_read_position, which
    // reads this before hit_point. Set by the reader after it stores
    // hit_point (publishing it across threads) and by the timer on the
    // short-press event; cleared by the exports.
    PublishingAtomic<int> hit_pending{0};
    PointSnapshot hit_point;
};
extern CommandState command_state;

// --- What the reader publishes ----------------------------------------------

// Written by the reader thread only; the timer and the commands read it. The
// event flags are set after the data they announce and taken by the timer
// (exchange to 0); a flag set again before the next tick is seen once.
struct ReaderPublished {
    // Status word of the last sample; the timer logs it. Relaxed.
    RelaxedAtomic<int> arm_status{0};
    // The last finite sample's point (machine axes, host units; arm units in
    // mouse mode, compensated) and shank vector (made when read: shank.h).
    PointSnapshot arm_point;
    ShankSnapshot vector_shank;
    // The direction of the last capture; the capture record carries it to
    // the timer.
    PointSnapshot vector_dir;
    // captured_point and captured_dir of the last capture, with its number.
    CaptureSnapshot captured;
    PublishingAtomic<int> capture_ready{0};  // announces captured
    PublishingAtomic<int> reading_ready{0};  // announces arm_point
    // A release within kLongPressMs; announces arm_point, which the timer
    // copies to hit_point.
    PublishingAtomic<int> short_press{0};
    RelaxedAtomic<int> long_press{0};  // a later release; carries nothing
    // Mouse emulation: set by the reader, cleared by the mouse step (also on
    // the reader thread); the timer stands aside while it is set. Relaxed.
    RelaxedAtomic<int> mouse_mode{0};
};
extern ReaderPublished reader_published;

// --- The timer's state (user-interface thread only) -----------------------

struct TimerState {
    CPoint3 table_point;     // arm_point converted by rot_to_table
    CPoint3 previous_point;  // arm_point of the last trigger test that reported nothing
    int beep_interval = 0;  // ms between AutoTrigger beeps, 0 for none; driver_stop_probe clears it
    platform::clock_value last_beep = 0;
    std::uint64_t last_reported_capture = 0;  // number of the capture last handed on
};
extern TimerState timer_state;

// The driver's log helpers: the "CMM=%s" text, a tip's name, an address.
const wchar_t* CmmName();
const wchar_t* TipName(CQMXtip_data* tip);
inline std::uintptr_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// Answers a call-back (if non-null) with a point and a vector, either null.
void Answer(CQMXinterface* callBack, CPoint3* point, CPoint3* vector);
