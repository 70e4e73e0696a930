#pragma once
// Loading the driver as the host does: dlopen libkovra.so (which runs its
// attach hook and binds the active machine) and resolve every export.

#include <filesystem>
#include <string>

#include "kovra/driver/exports.h"

namespace qmxhost {

// Every export of the driver, typed as exports.h declares it.
struct DriverExports {
    decltype(&driver_add_entries) add_entries = nullptr;
    decltype(&driver_get_version) get_version = nullptr;
    decltype(&driver_initialize) initialize = nullptr;
    decltype(&driver_close) close = nullptr;
    decltype(&driver_cmm_setup_dialog) cmm_setup_dialog = nullptr;
    decltype(&driver_read_position) read_position = nullptr;
    decltype(&driver_manual_hit) manual_hit = nullptr;
    decltype(&driver_go_manual) go_manual = nullptr;
    decltype(&driver_measure_point) measure_point = nullptr;
    decltype(&driver_stop_probe) stop_probe = nullptr;
    decltype(&driver_in_manual) in_manual = nullptr;
    decltype(&driver_read_ph9) read_ph9 = nullptr;
    decltype(&driver_begin_manual_scan) begin_manual_scan = nullptr;
    decltype(&driver_end_manual_scan) end_manual_scan = nullptr;
    decltype(&driver_move_absolute) move_absolute = nullptr;
    decltype(&driver_move_relative) move_relative = nullptr;
    decltype(&driver_move_ph9) move_ph9 = nullptr;
    decltype(&driver_circular_move) circular_move = nullptr;
    decltype(&driver_send_readouts) send_readouts = nullptr;
    decltype(&HandleCommNotification) handle_comm_notification = nullptr;
    decltype(&driver_calibrate_probe) calibrate_probe = nullptr;
    decltype(&driver_move_rotab) move_rotab = nullptr;
    decltype(&driver_change_tool) change_tool = nullptr;
    decltype(&driver_begin_dcc_scan) begin_dcc_scan = nullptr;
    decltype(&driver_wait_end) wait_end = nullptr;
    decltype(&GetAxisPointMapping) get_axis_point_mapping = nullptr;
};

class DriverLibrary {
public:
    DriverLibrary() = default;
    ~DriverLibrary() { Unload(); }
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // Opens the library and resolves every export. False with the loader's
    // text (or the name of the first missing export) in error; nothing stays
    // loaded then.
    bool Load(const std::filesystem::path& path, std::string& error);
    // driver_close. When the arm library is the virtual arm, reads that
    // block in its queue are released meanwhile (a released read answers
    // status 0), so the close does not wait its 5000 ms for the reader.
    void Close();
    // Close() (unless closeFirst is false), then dlclose, which runs the
    // driver's detach hook.
    void Unload(bool closeFirst = true);
    bool Loaded() const { return handle_ != nullptr; }
    const DriverExports& Exports() const { return exports_; }
    // A symbol of the driver or of a library it links (the virtual arm's
    // control calls, for example); null when there is none.
    void* Symbol(const char* name) const;

    // libkovra.so in the folder of the running executable.
    static std::filesystem::path DefaultPath();
    // The driver a program was told to load (--driver), or DefaultPath().
    static std::filesystem::path PathOrDefault(const std::string& given);

private:
    void* handle_ = nullptr;
    DriverExports exports_;
};

// What a program's options ask of the virtual arm, handed on through its
// variables, which it reads when the driver first calls it: so before the
// driver is loaded. A recorded session without a mode means replay; empty
// values leave the arm's own defaults.
struct VirtualArmChoice {
    std::string session;
    std::string mode;
    std::string speed;
    bool loop = false;
};
void ChooseVirtualArm(const VirtualArmChoice& choice);

}  // namespace qmxhost
