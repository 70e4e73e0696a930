#pragma once
// The host application (QMXHOST): the classes, functions and objects that the
// driver calls. The host owns every object declared here; the driver holds
// pointers and never frees them. Unless a comment says otherwise, everything
// here is used on the host's user-interface thread.

#include <atomic>
#include <string>

#include "kovra/geometry/point3.h"
#include "kovra/host/probe_info.h"
#include "platform/types.h"
#include "platform/window.h"

#define HOST_API __attribute__((visibility("default")))

class CTerminal;
class CQMXpart_program;
class CQMXtip_data;

// Host timer that runs on the machine window while the host polls by itself;
// the driver's start kills it.
constexpr UINT_PTR kHostMachineTimerId = 500003;

// The machine the driver serves. It is a window (m_hWnd).
class HOST_API CMachineInterface : public CWnd {
public:
    CMachineInterface();
    ~CMachineInterface() override;

    // Registers a file or machine name with the host and returns the
    // registry section of the driver's settings (for "KOVRA").
    std::wstring add_cmm(const wchar_t* name);
    // The driver has started completely.
    void MachineInitComplete();

    // The current part program; read by the arm reader thread on every pass.
    std::atomic<CQMXpart_program*> m_partProgram{nullptr};
    std::wstring m_name;  // fills "CMM=%s" in the driver's log lines

    // Written by the driver's start; their meaning lies with the host.
    int m_initMode = 0;
    double m_initValue = 0.0;
    int m_armInitFlag = 0;
    int m_logResetFlag = 0;
    int m_hostTimerOn = 0;  // non-zero while timer 500003 runs on m_hWnd

    // Rotary-table flags handed to the compensation method.
    int m_rotabPresent = 0;
    int m_rotabFlag2 = 0;

    // Mouse emulation: read (and m_mouseSpeed rewritten) by the arm reader
    // thread; set by the host at any time.
    std::atomic<int> m_mouseExit{0};     // non-zero: a button press leaves mouse mode
    std::atomic<int> m_mouseSpeed{100};  // pointer counts per millimetre; 50 to 200 used as is
};

// The measuring device the part program's set-up names. Immutable once
// published through CQMXsetup::m_device, so the reader thread may read it.
class HOST_API CQMXdevice {
public:
    explicit CQMXdevice(std::wstring name) : m_deviceName(std::move(name)) {}
    const std::wstring m_deviceName;  // "KOVRA<n>" selects arm n
};

class HOST_API CQMXsetup {
public:
    // May be null. Swapped as a whole by the host; read by the reader thread.
    std::atomic<CQMXdevice*> m_device{nullptr};
    // Automatic-trigger switches of the set-up (timer thread only).
    int m_triggerFlagA = 0;
    int m_triggerFlagB = 0;
};

class HOST_API CQMXpart_program {
public:
    CQMXpart_program();
    ~CQMXpart_program() = default;
    CQMXpart_program(const CQMXpart_program&) = delete;
    CQMXpart_program& operator=(const CQMXpart_program&) = delete;

    // Index into m_armMachines of the arm in use (1: first arm).
    int GetCurrentArmNumber();

    static constexpr int kArmSlots = 3;
    CMachineInterface* m_armMachines[kArmSlots] = {};  // entry 1: first arm
    int m_initFlag = 0;
    // Host units per inch: 25.4 in millimetres, 1.0 in inches. Read by the
    // reader thread on every pass.
    std::atomic<double> m_unitScale{25.4};
    CQMXsetup* m_setup = nullptr;  // may be null

    // The host's own: which arm GetCurrentArmNumber reports.
    int m_currentArm = 1;
};

// A probe tip. Immutable while a command uses it (the reader thread asks it
// for its offset on every pass).
class HOST_API CQMXtip_data {
public:
    CQMXtip_data(std::wstring id, const CPoint3& offset) : m_id(std::move(id)), m_offset(offset) {}

    // The tip's offset vector in host units; both arguments are 0 from the
    // driver.
    CPoint3 get_meas_xyz(int which, int frame) const;
    // The tip's name.
    const wchar_t* get_id(int which) const;

private:
    std::wstring m_id;
    CPoint3 m_offset;
};

// One feature of the host's feature chain (automatic trigger). The meaning
// of the codes lies with the host (see its README).
class HOST_API CQMXfeature {
public:
    virtual ~CQMXfeature() = default;
    virtual int TypeCode() = 0;
    virtual int QueryState() = 0;
    CQMXfeature* m_next = nullptr;
};

// The call-back object of a host command.
class HOST_API CQMXinterface {
public:
    virtual ~CQMXinterface() = default;
    // The driver passes (2, 1), (1, 0) and (16, 0) at the end of a scan.
    virtual void SetStatus(int status, int value);
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    // Answers the command: a point and a vector (either may be null), a
    // double (always -9876.54 from the driver) and eight ints (always 0).
    virtual void ReportResult(CPoint3* point, CPoint3* vector, double value, int a1, int a2, int a3,
                              int a4, int a5, int a6, int a7, int a8);

    CQMXtip_data* m_tip = nullptr;
    CQMXfeature* m_feature = nullptr;  // first of a chain, or null
    unsigned m_options = 0;            // bit 0x200000 tested by the automatic trigger
};

// Host functions.
HOST_API int send_hit(CMachineInterface* machine, CPoint3& point, CPoint3& approach, CPoint3& zero,
                      double value, int count, int flag);
HOST_API void update_readouts(CPoint3& point, CMachineInterface* machine, double value, void* extra,
                              int flag);
HOST_API void send_command(CMachineInterface* machine, int command, int count, int flag);
HOST_API void rot_to_table(CMachineInterface* machine, int mode, CPoint3& point, double angle,
                           CQMXtip_data* tip, void* extra);
// Non-zero: take a hit now. May store a beep interval (ms, 0 for none).
HOST_API int AutoTrigger(CQMXpart_program* partProgram, CPoint3& point, CPoint3& vector,
                         CPoint3 previous, int* beepInterval);
HOST_API void send_message(CMachineInterface* machine, int stringId, int flags, int extra);
HOST_API int show_error(CMachineInterface* machine, int stringId, int flags, int extra);
HOST_API int QMXMessageBox(CQMXpart_program* partProgram, int stringId, UINT flags, CDialog* parent,
                           int extra);
HOST_API int QMXMessageBox(CQMXpart_program* partProgram, const wchar_t* text, UINT flags,
                           CDialog* parent, int extra);
// Writes the five probe records to the host's probe files.
HOST_API void create_probe_files(CQMXpart_program* partProgram, ProbeInfo* probes);
HOST_API const wchar_t* QMXHOSTGetVersStr();
// Makes three doubles unit length in place (a zero vector stays zero).
HOST_API void normalize(double* vector);
HOST_API void MigrateINISetting(const wchar_t* oldSection, const wchar_t* oldKey, int type,
                                bool perUser, bool userFlag, const wchar_t* newSection,
                                const wchar_t* newKey);
// The text of a host string resource; empty text for an unknown id.
HOST_API std::wstring LoadHostString(int stringId);

// Host objects.
extern HOST_API CMachineInterface* global_machine_active;
extern HOST_API CWnd* global_main_frame;
extern HOST_API CWinApp* global_main_winapp;
extern HOST_API CDialog* global_EmptyDialog;
extern HOST_API CTerminal debug;
