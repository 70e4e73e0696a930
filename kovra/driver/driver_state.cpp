#include "kovra/driver/driver_state.h"

#include "kovra/host/machine_name.h"

CMachineInterface* driver_machine = nullptr;
std::atomic<CQMXpart_program*> driver_part_program{nullptr};

std::atomic<int> current_command{0};
std::atomic<CQMXinterface*> active_call_back{nullptr};
std::atomic<CQMXtip_data*> current_tip{nullptr};
std::atomic<int> hit_pending{0};
PointSnapshot hit_point;

ReaderControl* reader_control = nullptr;
UINT_PTR timer_id = 0;
std::atomic<Volcomp*> active_volcomp{nullptr};

std::atomic<int> arm_status{0};
PointSnapshot arm_point;
PointSnapshot vector_shank;
PointSnapshot vector_dir;
CaptureSnapshot captured;
std::atomic<int> capture_ready{0};
std::atomic<int> reading_ready{0};
std::atomic<int> short_press{0};
std::atomic<int> long_press{0};
std::atomic<platform::clock_value> press_clock{0};
std::atomic<int> mouse_mode{0};
std::atomic<int> ignore_release{0};
std::atomic<int> left_down{0};
std::atomic<int> left_up{0};
std::atomic<int> right_down{0};
std::atomic<int> right_up{0};

CPoint3 table_point;
CPoint3 previous_point;
int beep_interval = 0;
platform::clock_value last_beep = 0;
std::uint64_t last_reported_capture = 0;

std::shared_ptr<CWinThread>& ReaderThread() {
    static auto* holder = new std::shared_ptr<CWinThread>;
    return *holder;
}

CQMXpart_program* FetchPartProgram() {
    CQMXpart_program* program =
        driver_machine != nullptr ? driver_machine->m_partProgram.load() : nullptr;
    // The reader fetches twice a pass; storing the same pointer again would
    // cost a locked store each time for nothing.
    if (driver_part_program.load() != program) driver_part_program.store(program);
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
    if (callBack != nullptr)
        callBack->ReportResult(point, vector, kNoValue, 0, 0, 0, 0, 0, 0, 0, 0);
}
