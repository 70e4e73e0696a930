// dlopen of the driver and the typed lookup of its exports.

#include "outside/qmxhost/driver_library.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qmxhost {
namespace {

// The function type comes from the slot, so the cast follows the declaration in exports.h: dlsym
// checks names, not signatures. On failure slot keeps its value and error names the export.
template <typename Function>
bool Resolve(void* handle, const char* name, Function& slot, std::string& error) {
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        error = std::string("the driver has no export ") + name;
        return false;
    }
    slot = reinterpret_cast<Function>(symbol);
    return true;
}

}  // namespace

bool DriverLibrary::Load(const std::filesystem::path& path, std::string& error) {
    // A library loaded earlier is closed and unloaded before the new one is tried, so a failed
    // Load does not fall back to the old driver.
    Unload();
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "cannot load " + path.string();
        return false;
    }
    // Filled aside and copied to exports_ after the last lookup succeeds, so callers do not see a
    // half-filled table. The && chain stops at the first failure, which keeps that name in error.
    DriverExports e;
    const bool ok = Resolve(handle, "driver_add_entries", e.add_entries, error) &&
                    Resolve(handle, "driver_get_version", e.get_version, error) &&
                    Resolve(handle, "driver_initialize", e.initialize, error) &&
                    Resolve(handle, "driver_close", e.close, error) &&
                    Resolve(handle, "driver_cmm_setup_dialog", e.cmm_setup_dialog, error) &&
                    Resolve(handle, "driver_read_position", e.read_position, error) &&
                    Resolve(handle, "driver_manual_hit", e.manual_hit, error) &&
                    Resolve(handle, "driver_go_manual", e.go_manual, error) &&
                    Resolve(handle, "driver_measure_point", e.measure_point, error) &&
                    Resolve(handle, "driver_stop_probe", e.stop_probe, error) &&
                    Resolve(handle, "driver_in_manual", e.in_manual, error) &&
                    Resolve(handle, "driver_read_ph9", e.read_ph9, error) &&
                    Resolve(handle, "driver_begin_manual_scan", e.begin_manual_scan, error) &&
                    Resolve(handle, "driver_end_manual_scan", e.end_manual_scan, error) &&
                    Resolve(handle, "driver_move_absolute", e.move_absolute, error) &&
                    Resolve(handle, "driver_move_relative", e.move_relative, error) &&
                    Resolve(handle, "driver_move_ph9", e.move_ph9, error) &&
                    Resolve(handle, "driver_circular_move", e.circular_move, error) &&
                    Resolve(handle, "driver_send_readouts", e.send_readouts, error) &&
                    Resolve(handle, "HandleCommNotification", e.handle_comm_notification, error) &&
                    Resolve(handle, "driver_calibrate_probe", e.calibrate_probe, error) &&
                    Resolve(handle, "driver_move_rotab", e.move_rotab, error) &&
                    Resolve(handle, "driver_change_tool", e.change_tool, error) &&
                    Resolve(handle, "driver_begin_dcc_scan", e.begin_dcc_scan, error) &&
                    Resolve(handle, "driver_wait_end", e.wait_end, error) &&
                    Resolve(handle, "GetAxisPointMapping", e.get_axis_point_mapping, error);
    if (!ok) {
        error = path.string() + ": " + error;
        dlclose(handle);
        return false;
    }
    handle_ = handle;
    exports_ = e;
    return true;
}

void DriverLibrary::Close() {
    if (handle_ == nullptr) return;
    using ReleaseReaders = void (*)();
    const auto release = reinterpret_cast<ReleaseReaders>(Symbol("cms_release_readers"));
    if (release == nullptr) {
        exports_.close();
        return;
    }
    std::mutex mutex;
    std::condition_variable closed;
    bool done = false;
    // Runs beside the close below, which blocks the calling thread. The release is repeated
    // because a reader let go once may enter another blocking read before the close is through.
    std::thread releaser([&] {
        // The lock is held except during wait_for, so done changes either before the loop or while
        // this thread waits; the notification cannot slip in between the test and the wait.
        std::unique_lock lock(mutex);
        while (!done) {
            release();
            // 10 ms: short against the driver's 5000 ms wait for its reader,
            // long enough not to keep a core busy.
            closed.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; });
        }
    });
    exports_.close();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    closed.notify_all();
    // Must come before the return: the thread uses the locals above by reference, and Unload next
    // unmaps the code release points to.
    releaser.join();
}

void DriverLibrary::Unload(bool closeFirst) {
    if (handle_ == nullptr) return;
    if (closeFirst) Close();
    // The table and handle_ are emptied before dlclose, since the pointers dangle once the library
    // is unmapped. With handle_ null a second Unload, such as the destructor's, does nothing.
    exports_ = DriverExports();
    void* handle = handle_;
    handle_ = nullptr;
    dlclose(handle);
}

void* DriverLibrary::Symbol(const char* name) const {
    // On Linux a null handle is RTLD_DEFAULT, so dlsym would search the whole process instead of
    // failing.
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return dlsym(handle_, name);
}

std::filesystem::path DriverLibrary::PathOrDefault(const std::string& given) {
    return given.empty() ? DefaultPath() : std::filesystem::path(given);
}

void ChooseVirtualArm(const VirtualArmChoice& choice) {
    std::string mode = choice.mode;
    if (!choice.session.empty()) {
        ::setenv("KOVRA_ARM_SESSION", choice.session.c_str(), 1);
        // An explicit mode wins: a session with mode "queue" stays "queue", one with an empty mode
        // becomes "replay".
        if (mode.empty()) mode = "replay";
    }
    if (!mode.empty()) ::setenv("KOVRA_ARM_MODE", mode.c_str(), 1);
    if (!choice.speed.empty()) ::setenv("KOVRA_ARM_SPEED", choice.speed.c_str(), 1);
    if (choice.loop) ::setenv("KOVRA_ARM_LOOP", "1", 1);
}

std::filesystem::path DriverLibrary::DefaultPath() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without a slash in the name, dlopen searches the system's library folders.
    if (error) return "libkovra.so";
    std::filesystem::path beside = exe.parent_path() / "libkovra.so";
    // An installed tree keeps programs in bin/ and the driver in the
    // library folder, under its SONAME (the unversioned name is a
    // development link).
    std::filesystem::path installed = exe.parent_path() / KOVRA_DRIVER_FROM_BINDIR;
    // The copy beside the program wins when both exist. When neither does, the path beside it is
    // returned, so the load error names that place.
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) {
        return installed;
    }
    return beside;
}

}  // namespace qmxhost
