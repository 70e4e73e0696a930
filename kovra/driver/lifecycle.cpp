// Loading, starting and stopping the driver.

#include <string>

#include "kovra/driver/driver_state.h"
#include "kovra/driver/exports.h"
#include "kovra/driver/guard.h"
#include "kovra/driver/reader.h"
#include "kovra/driver/timer.h"
#include "kovra/host/cms.h"
#include "kovra/host/string_ids.h"
#include "kovra/settings/settings.h"
#include "kovra/setup/scale_axis.h"
#include "kovra/terminal/terminal.h"
#include "kovra/volcomp/volcomp.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "platform/timer.h"

namespace {

constexpr const wchar_t* kVersion = L"kovra.dll Aug  9 2004 release version 1.14";
constexpr int kInitModeArm = 4;
// driver_initialize's result when no compensation method could be made, and
// its failure result.
constexpr int kNoMethod = 1;
// How long driver_close waits for the reader thread to see its run flag.
constexpr DWORD kReaderStopWaitMs = 5000;

// The section the host keeps the driver's settings in. The debug log keeps
// a pointer to it, so it lives as long as the library.
std::wstring& SettingsSection() {
    static auto* section = new std::wstring;
    if (driver_machine != nullptr) *section = driver_machine->add_cmm(kDriverName);
    return *section;
}

CMachineInterface* ArmMachine(CQMXpart_program* program, int entry) {
    if (program != nullptr && entry >= 0 && entry < CQMXpart_program::kArmSlots &&
        program->m_armMachines[entry] != nullptr) {
        return program->m_armMachines[entry];
    }
    return global_machine_active;
}

CMachineInterface* FirstArmMachine(CQMXpart_program* program) {
    return ArmMachine(program, 1);
}

CMachineInterface* CurrentArmMachine(CQMXpart_program* program) {
    return ArmMachine(program, program != nullptr ? program->GetCurrentArmNumber() : 1);
}

// A reader thread that outlived driver_close may still run code of this
// library (and of the arm library) when it wakes; unloading them under it
// would crash the host, so the library stays mapped until the process ends.
void KeepLibraryLoaded() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<const wchar_t*>(&KeepLibraryLoaded), &self);
}

// A reader thread whose stop wait ran out: it still ends its read, and
// closes the arm then. Leaked, as ReaderThread() is.
std::shared_ptr<CWinThread>& StrayReader() {
    static auto* holder = new std::shared_ptr<CWinThread>;
    return *holder;
}

bool StrayReaderRunning() {
    std::shared_ptr<CWinThread>& stray = StrayReader();
    if (stray != nullptr && stray->Finished()) stray.reset();
    return stray != nullptr;
}

// Ends what a start left running: the timer, the reader thread (a bounded
// wait) and the method, which is kept while a reader may still use it.
void StopRunning(const wchar_t* caller) {
    if (lifecycle_state.timer_id != 0) {
        KillTimer(nullptr, lifecycle_state.timer_id);
        lifecycle_state.timer_id = 0;
    }
    if (lifecycle_state.reader_control != nullptr) lifecycle_state.reader_control->run.Store(0);

    bool readerEnded = true;
    std::shared_ptr<CWinThread>& thread = ReaderThread();
    if (thread != nullptr) {
        readerEnded = WaitForSingleObject(thread, kReaderStopWaitMs) == WAIT_OBJECT_0;
        if (!readerEnded) StrayReader() = thread;
        thread.reset();
    }

    if (readerEnded) {
        delete lifecycle_state.reader_control;
    } else {
        // The thread still reads its control record and may still compensate
        // its last sample: both stay allocated.
        KeepLibraryLoaded();
    }
    lifecycle_state.reader_control = nullptr;

    Volcomp* method = lifecycle_state.active_volcomp.Exchange(nullptr);
    if (method != nullptr) {
        if (readerEnded) {
            CloseVolcomp(method);
        } else {
            debug.Print(L"CMM=%s %s reader still running, volcomp=%Ix kept\n", CmmName(), caller,
                        Address(method));
        }
    }
}

void StartArm(CQMXpart_program* program) {
    HWND window = global_main_frame != nullptr ? global_main_frame->m_hWnd : nullptr;
    // A reader of an earlier start that is still in its read closes the arm
    // when the read returns, under a new reader: the arm stays unopened.
    if (StrayReaderRunning()) {
        debug.Print(L"CMM=%s driver_initialize reader of the earlier start still running\n",
                    CmmName());
        show_error(driver_machine, IDS_KOVRA_ARM_NOT_CONNECTED, 0, -1);
        return;
    }
    if (ArmOpen(window) == 0) {
        show_error(driver_machine, IDS_KOVRA_ARM_NOT_CONNECTED, 0, -1);
        return;
    }

    lifecycle_state.reader_control = new ReaderControl;
    lifecycle_state.reader_control->window = window;
    ReaderThread() = AfxBeginThread(&ReaderThreadProc, lifecycle_state.reader_control,
                                    THREAD_PRIORITY_NORMAL, 0);

    ProbeInfo probes[kProbeCount];
    ArmProbeInfo(probes);
    for (int i = 0; i < kProbeCount; ++i) {
        debug.Printf(L"probe%d Renishaw=%d Length=%lf Radius=%lf\n", i,
                     static_cast<int>(probes[i].Renishaw), probes[i].Length, probes[i].Radius);
    }
    create_probe_files(program, probes);
    lifecycle_state.timer_id = SetTimer(nullptr, 0, kTimerPeriodMs, &TimerProc);
}

// driver_initialize's work; 0 started, kNoMethod when no method was made.
int Initialize() {
    // A host may start twice without a close, or retry a start that found no
    // method: one reader, one timer and one method at any moment.
    StopRunning(L"driver_initialize");

    CQMXpart_program* program = driver_part_program.Load();
    if (program != nullptr) program->m_initFlag = 1;
    if (CMachineInterface* first = FirstArmMachine(program)) first->m_initMode = kInitModeArm;
    if (CMachineInterface* current = CurrentArmMachine(program)) current->m_initValue = 0.0;
    command_state.current_command.Store(CommandCode::kIdle);
    if (CMachineInterface* current = CurrentArmMachine(program)) current->m_armInitFlag = 1;

    program = FetchPartProgram();
    if (driver_machine != nullptr && driver_machine->m_hostTimerOn != 0) {
        KillTimer(driver_machine->m_hWnd, kHostMachineTimerId);
        driver_machine->m_hostTimerOn = 0;
    }

    const std::wstring& section = SettingsSection();
    RegisterSettings(driverSettings, section.c_str());
    const int found = LoadSettings(driverSettings, section.c_str());
    ApplyOptionsVersionRule(found, driverSettings, section.c_str());

    DebugLog = 1;
    debug.OpenLogFile(DebugFile.c_str(), driverSettings, section.c_str());
    CMachineInterface* first = FirstArmMachine(program);
    if (first != nullptr) first->m_logResetFlag = DebugLogReset;
    if (DebugWindow != 0) debug.ShowTerminal(DebugTitle.c_str(), TRUE, nullptr, 0);

    debug.Print(L"CMM=%s QMXAPP    version info: %s\n", CmmName(), QMXHOSTGetVersStr());
    debug.Print(L"CMM=%s Interface version info: %s\n", CmmName(), driver_get_version());
    ListSettings(driverSettings, section.c_str());

    if (InitializeScaleAxis() == kScaleAxisBadCodes) {
        QMXMessageBox(program, IDS_KOVRA_BAD_AXES, 0, global_EmptyDialog, 0);
        debug.Print(L"axis/scales don't make sense.  Putting up dialog.\n");
        driver_cmm_setup_dialog(nullptr);
    }

    command_state.current_command.Store(CommandCode::kInitializing);
    send_message(driver_machine, IDS_KOVRA_INITIALIZING, 0, -1);

    StartArm(program);

    first = FirstArmMachine(program);
    Volcomp* method = InitializeVolcomp(
        VolCompMethod.load(std::memory_order_relaxed), driver_machine, program, UsingOldWcompens32,
        first != nullptr ? first->m_rotabPresent : 0, first != nullptr ? first->m_rotabFlag2 : 0,
        WCompensMode, VolOffset, CompensFileName.c_str(), ARM2CompMode);
    lifecycle_state.active_volcomp.Store(method);
    if (method == nullptr) return kNoMethod;

    if (driver_machine != nullptr) driver_machine->MachineInitComplete();
    command_state.current_command.Store(CommandCode::kIdle);
    return 0;
}

}  // namespace

extern "C" {

void driver_add_entries() noexcept {
    RunGuarded(L"driver_add_entries",
               [] { RegisterSettings(driverSettings, SettingsSection().c_str()); });
}

// Only a constant: nothing to guard.
const wchar_t* driver_get_version() noexcept {
    return kVersion;
}

int driver_initialize() noexcept {
    return RunGuarded(L"driver_initialize", kNoMethod, Initialize);
}

void driver_close() noexcept {
    RunGuarded(L"driver_close", [] { StopRunning(L"driver_close"); });
}

}  // extern "C"
