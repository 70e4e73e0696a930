// The recording arm library: an arm device library that loads the real one,
// forwards every call to it and writes each sample it hands out to a session
// file that the virtual arm replays (outside/cms/README.md gives the format).
//
// Built as libcms.so in a folder of its own, put first on the library path:
// the driver then reaches it under the name it links, and it reaches the real
// library by the path in KOVRA_RECORDER_ARM_LIBRARY. The session goes to
// KOVRA_RECORDER_SESSION. Each line is handed to the system as it is
// written, so a host that crashes leaves a session that reads up to its last
// sample.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "kovra/host/cms.h"
#include "outside/cms-recorder/recorded_lines.h"

namespace {

constexpr const char* kLibraryVariable = "KOVRA_RECORDER_ARM_LIBRARY";
constexpr const char* kSessionVariable = "KOVRA_RECORDER_SESSION";

// The pace of reads without an arm, as the virtual arm answers on a closed
// arm.
constexpr std::chrono::milliseconds kNoArmPace{100};

using OpenEntry = int (*)(HWND);
using ProbeInfoEntry = int (*)(ProbeInfo*);
using SelectEntry = double (*)(int*, int*);
using ReadEntry = int (*)(double*, double*);
using CloseEntry = int (*)(HWND);

class Recorder {
public:
    static Recorder& Instance() {
        // Never destroyed: the host's reader thread may still call in while
        // the process ends.
        static auto* recorder = new Recorder;
        return *recorder;
    }

    int Open(HWND window) {
        if (open_ == nullptr) return 0;
        const int result = open_(window);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) {
            start_ = std::chrono::steady_clock::now();
            started_ = true;
        }
        WriteLocked(cms_recorder::OpenLine(result, ElapsedLocked()));
        return result;
    }

    int ProbeInfoOf(ProbeInfo* probes) {
        if (probe_info_ == nullptr) return 0;
        const int result = probe_info_(probes);
        if (probes != nullptr) {
            // The replay has its own probe records; these are kept for
            // whoever sets them (KOVRA_ARM_PROBES takes this text).
            const std::string line = cms_recorder::ProbesLine(probes);
            std::lock_guard<std::mutex> lock(mutex_);
            WriteLocked(line);
        }
        return result;
    }

    double Select(int* armNumber, int* spare) {
        if (select_ == nullptr) return 0.0;
        const int requested = armNumber != nullptr ? *armNumber : 0;
        const double result = select_(armNumber, spare);
        std::lock_guard<std::mutex> lock(mutex_);
        // Later samples belong to the arm asked for, whatever the library
        // answers: its result is its own.
        arm_ = requested > 0 ? requested : 0;
        return result;
    }

    int Read(double* point, double* angles) {
        if (read_ == nullptr) {
            // No arm: answer as a closed arm does, slowly, so the driver's
            // reader turns without spinning.
            std::this_thread::sleep_for(kNoArmPace);
            if (point != nullptr) std::memset(point, 0, 6 * sizeof(double));
            if (angles != nullptr) std::memset(angles, 0, 7 * sizeof(double));
            return 0;
        }
        double six[6] = {};
        double seven[7] = {};
        const int status = read_(six, seven);
        std::lock_guard<std::mutex> lock(mutex_);
        WriteLocked(cms_recorder::SampleLine(ElapsedLocked(), status, six, seven, arm_));
        if (point != nullptr) std::memcpy(point, six, sizeof six);
        if (angles != nullptr) std::memcpy(angles, seven, sizeof seven);
        return status;
    }

    int Close(HWND window) {
        if (close_ == nullptr) return 0;
        const int result = close_(window);
        std::lock_guard<std::mutex> lock(mutex_);
        WriteLocked(cms_recorder::CloseLine(ElapsedLocked()));
        return result;
    }

private:
    Recorder() {
        const char* library = std::getenv(kLibraryVariable);
        const char* session = std::getenv(kSessionVariable);
        if (library == nullptr || library[0] == '\0') {
            std::fprintf(stderr,
                         "cms-recorder: %s is not set: no arm library to record; the arm is "
                         "not connected\n",
                         kLibraryVariable);
            return;
        }
        // Local: the real library's names stay out of the process's global
        // scope, where this library's own answer for them.
        void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "cms-recorder: cannot load the arm library %s: %s\n", library,
                         dlerror());
            return;
        }
        open_ = reinterpret_cast<OpenEntry>(dlsym(handle, "ArmOpen"));
        probe_info_ = reinterpret_cast<ProbeInfoEntry>(dlsym(handle, "ArmProbeInfo"));
        select_ = reinterpret_cast<SelectEntry>(dlsym(handle, "ArmSelect"));
        read_ = reinterpret_cast<ReadEntry>(dlsym(handle, "ArmRead"));
        close_ = reinterpret_cast<CloseEntry>(dlsym(handle, "ArmClose"));
        if (open_ == nullptr || probe_info_ == nullptr || select_ == nullptr || read_ == nullptr ||
            close_ == nullptr) {
            std::fprintf(stderr,
                         "cms-recorder: %s lacks one of ArmOpen, ArmProbeInfo, ArmSelect, "
                         "ArmRead, ArmClose; the arm is not connected\n",
                         library);
            open_ = nullptr;
            probe_info_ = nullptr;
            select_ = nullptr;
            read_ = nullptr;
            close_ = nullptr;
            return;
        }
        if (session == nullptr || session[0] == '\0') {
            std::fprintf(stderr,
                         "cms-recorder: %s is not set: the arm works, nothing is recorded\n",
                         kSessionVariable);
            return;
        }
        fd_ = ::open(session, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            std::fprintf(stderr,
                         "cms-recorder: cannot write %s: %s; the arm works, nothing is "
                         "recorded\n",
                         session, std::strerror(errno));
            return;
        }
        char when[64] = {};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        WriteLocked(cms_recorder::SessionHeader(library, when));
    }

    // Milliseconds since the first ArmOpen (0 before it).
    double ElapsedLocked() const {
        if (!started_) return 0.0;
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        return std::chrono::duration<double, std::milli>(elapsed).count();
    }

    // One write call a line: nothing waits in a buffer of ours.
    void WriteLocked(const std::string& text) {
        if (fd_ < 0) return;
        const char* data = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t written = ::write(fd_, data, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                std::fprintf(stderr,
                             "cms-recorder: writing the session failed: %s; recording "
                             "stops\n",
                             std::strerror(errno));
                ::close(fd_);
                fd_ = -1;
                return;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }

    OpenEntry open_ = nullptr;
    ProbeInfoEntry probe_info_ = nullptr;
    SelectEntry select_ = nullptr;
    ReadEntry read_ = nullptr;
    CloseEntry close_ = nullptr;

    // Guards the session file, the clock and the arm number: ArmRead comes
    // from the driver's reader thread, the other calls from the host's.
    std::mutex mutex_;
    int fd_ = -1;
    bool started_ = false;
    std::chrono::steady_clock::time_point start_;
    int arm_ = 0;  // the arm of the last ArmSelect; 0: none yet
};

// Nothing thrown crosses into the driver: an allocation failure answers as
// a failed call.
template <class Result, class Call>
Result Guarded(Result failure, Call call) {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

}  // namespace

extern "C" {

int ArmOpen(HWND window) {
    return Guarded(0, [&] { return Recorder::Instance().Open(window); });
}

int ArmProbeInfo(ProbeInfo* probes) {
    return Guarded(0, [&] { return Recorder::Instance().ProbeInfoOf(probes); });
}

double ArmSelect(int* armNumber, int* spare) {
    return Guarded(0.0, [&] { return Recorder::Instance().Select(armNumber, spare); });
}

int ArmRead(double* point, double* angles) {
    return Guarded(0, [&] { return Recorder::Instance().Read(point, angles); });
}

int ArmClose(HWND window) {
    return Guarded(0, [&] { return Recorder::Instance().Close(window); });
}
}
