#pragma once
// Process-wide state of the driver core, shared between the host's
// user-interface thread (exports, timer, setup sheet) and the arm reader
// thread. The core takes no lock: every value that crosses threads is an
// atomic or a lock-free snapshot; each comment names its writers and readers.

#include <atomic>
#include <cstdint>
#include <memory>

#include "kovra/driver/snapshot.h"
#include "kovra/geometry/point3.h"
#include "kovra/host/host.h"
#include "platform/clock.h"
#include "platform/thread.h"

class Volcomp;

// The name the driver's settings section is made from (add_cmm).
constexpr const wchar_t* kDriverName = L"KOVRA";

// Bound at load from global_machine_active; never changes afterwards.
extern CMachineInterface* driver_machine;
// The machine's part program, fetched again by nearly every entry point and
// by the reader on every pass. Written by both threads, read by both.
extern std::atomic<CQMXpart_program*> driver_part_program;

// Fetches driver_part_program from driver_machine (null machine: null).
CQMXpart_program* FetchPartProgram();

// Command state. Written by the exports and the timer (UI thread); read by
// the reader thread for its log.
extern std::atomic<int> current_command;
extern std::atomic<CQMXinterface*> active_call_back;
extern std::atomic<CQMXtip_data*> current_tip;
// Set by the reader (short press) and the timer; cleared by the exports.
extern std::atomic<int> hit_pending;
extern PointSnapshot hit_point;

// Shared with the reader thread.
struct ReaderControl {
    std::atomic<int> run{1};  // written by driver_close, read by the reader every pass
    HWND window = nullptr;    // the main frame's handle, for ArmClose
};

extern ReaderControl* reader_control;
// The reader thread's handle; null when none was started. A leaked holder,
// so that the library's detach path can still use it while the library's
// static objects are being destroyed.
std::shared_ptr<CWinThread>& ReaderThread();
extern UINT_PTR timer_id;  // UI thread only
// Created and destroyed on the UI thread while the reader is not running;
// read by the reader (null: no compensation).
extern std::atomic<Volcomp*> active_volcomp;

// Published by the reader thread; the timer and the commands read them.
// arm_point and vector_shank have no other writer (StoreFromSoleWriter).
extern std::atomic<int> arm_status;
extern PointSnapshot arm_point;
extern PointSnapshot vector_shank;
extern PointSnapshot vector_dir;
// captured_point and captured_dir of the last capture, with its number.
extern CaptureSnapshot captured;
// Event flags: set by the reader, cleared by the timer.
extern std::atomic<int> capture_ready;
extern std::atomic<int> reading_ready;
extern std::atomic<int> short_press;
extern std::atomic<int> long_press;
extern std::atomic<platform::clock_value> press_clock;  // written and read by the reader
// Mouse emulation flags: set by the reader, cleared by the mouse step.
extern std::atomic<int> mouse_mode;
extern std::atomic<int> ignore_release;
extern std::atomic<int> left_down;
extern std::atomic<int> left_up;
extern std::atomic<int> right_down;
extern std::atomic<int> right_up;

// Timer state (UI thread only).
extern CPoint3 table_point;
extern CPoint3 previous_point;
extern int beep_interval;  // ms between AutoTrigger beeps, 0 for none
extern platform::clock_value last_beep;
extern std::uint64_t last_reported_capture;  // number of the capture last handed on

// The driver's log helpers: the "CMM=%s" text, a tip's name, an address.
const wchar_t* CmmName();
const wchar_t* TipName(CQMXtip_data* tip);
inline std::uintptr_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// Answers a call-back (if non-null) with a point and a vector, either null.
void Answer(CQMXinterface* callBack, CPoint3* point, CPoint3* vector);
