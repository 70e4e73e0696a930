/*
 * Defines the process-wide state shared by the commands, the timer and the reader, with helpers
 * that refresh the part program from the machine, supply names for the log and pass results to a
 * host call-back.
 */
#include "kovra/driver/driver_state.h"

#include "kovra/host/machine_name.h"

CMachineInterface* driver_machine = nullptr;
PublishingAtomic<CQMXpart_program*> driver_part_program{nullptr};

LifecycleState lifecycle_state;
CommandState command_state;
ReaderPublished reader_published;
TimerState timer_state;

std::shared_ptr<CWinThread>& ReaderThread() {
    static auto* holder = new std::shared_ptr<CWinThread>;
    return *holder;
}

CQMXpart_program* FetchPartProgram() {
    // Without a machine, null is stored as well, so a program fetched earlier does not stay
    // published.
    CQMXpart_program* program = driver_machine != nullptr
                                    ? driver_machine->m_partProgram.load(std::memory_order_acquire)
                                    : nullptr;
    driver_part_program.Store(program);
    return program;
}

const wchar_t* CmmName() {
    return MachineNameOf(driver_machine);
}

const wchar_t* TipName(CQMXtip_data* tip) {
    return tip != nullptr ? tip->get_id(0) : L"NONE";
}

void Answer(CQMXinterface* callBack, CPoint3* point, CPoint3* vector) {
    // The host reads -9876.54 as "no value"; the eight further arguments are
    // unused by this driver.
    constexpr double kNoValue = -9876.54;
    // The null test here lets exports pass on the host's call-back unchecked.
    if (callBack != nullptr)
        callBack->ReportResult(point, vector, kNoValue, 0, 0, 0, 0, 0, 0, 0, 0);
}
