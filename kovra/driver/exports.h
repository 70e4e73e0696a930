#pragma once
// The driver's exported entry points: the whole interface between the host
// and libkovra.so. All run on the host's user-interface thread and return at
// once. None throws: an unexpected exception inside one is logged and the
// export answers as its failure case does (guard.h). Coordinates are in the host's units and the
// machine's axes. "Answer" means a call of the call-back's ReportResult; a null call-back is never
// answered.

#include "kovra/host/host.h"
#include "platform/types.h"

#define KOVRA_EXPORT __attribute__((visibility("default")))

extern "C" {

// Lifecycle.
KOVRA_EXPORT void driver_add_entries() noexcept;            // registers the settings with the host
KOVRA_EXPORT const wchar_t* driver_get_version() noexcept;  // fixed version text
KOVRA_EXPORT int driver_initialize() noexcept;              // 0 started, 1 no compensation method
KOVRA_EXPORT void driver_close() noexcept;                  // safe to call repeatedly
KOVRA_EXPORT void driver_cmm_setup_dialog(CWinApp* app) noexcept;  // modal setup sheet

// Commands.
KOVRA_EXPORT void driver_read_position(CQMXinterface* callBack, CQMXtip_data* tip) noexcept;
KOVRA_EXPORT void driver_manual_hit(CQMXinterface* callBack, double* a, double* b,
                                    CQMXtip_data* tip) noexcept;
KOVRA_EXPORT void driver_go_manual(CQMXinterface* callBack) noexcept;
KOVRA_EXPORT void driver_measure_point(CQMXinterface* callBack, double* a, double* b,
                                       CQMXtip_data* tip, double speed, double touchSpeed,
                                       double preHit, double retract, double check) noexcept;
KOVRA_EXPORT void driver_stop_probe() noexcept;
KOVRA_EXPORT int driver_in_manual() noexcept;  // always 1: the arm is moved by hand
KOVRA_EXPORT void driver_read_ph9(CQMXinterface* callBack) noexcept;
KOVRA_EXPORT void driver_begin_manual_scan(CQMXinterface* callBack, double* a, double* b,
                                           CQMXtip_data* tip) noexcept;
KOVRA_EXPORT void driver_end_manual_scan() noexcept;
KOVRA_EXPORT void driver_move_absolute(CQMXinterface* callBack, double* point, CQMXtip_data* tip,
                                       double speed) noexcept;
KOVRA_EXPORT void driver_move_relative(CQMXinterface* callBack, double* point, CQMXtip_data* tip,
                                       double speed) noexcept;
KOVRA_EXPORT void driver_move_ph9(CQMXinterface* callBack, CQMXtip_data* tip) noexcept;
KOVRA_EXPORT void driver_circular_move(CQMXinterface* callBack, double* point, double* centre,
                                       int largeArc, CQMXtip_data* tip, double speed) noexcept;
KOVRA_EXPORT void driver_send_readouts(double* point, double value, double* vector) noexcept;
KOVRA_EXPORT LONG HandleCommNotification(UINT id, LONG value) noexcept;  // always 0
KOVRA_EXPORT void driver_calibrate_probe() noexcept;
KOVRA_EXPORT void driver_move_rotab(CQMXinterface* callBack, double angle, int mode,
                                    CQMXtip_data* tip, double speed) noexcept;
KOVRA_EXPORT void driver_change_tool(CQMXinterface* callBack, double* a, double* b, double* c,
                                     int tool, double d1, double d2, CQMXtip_data* tip,
                                     double speed) noexcept;
KOVRA_EXPORT void driver_begin_dcc_scan(CQMXinterface* callBack, CQMXtip_data* tip) noexcept;
KOVRA_EXPORT void driver_wait_end() noexcept;

// The axis mapping: three index bytes, then the three axis codes, as six ints.
KOVRA_EXPORT void GetAxisPointMapping(int* values) noexcept;
}
