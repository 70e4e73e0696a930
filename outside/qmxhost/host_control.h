#pragma once
// Host control: how the host program and the tests create and set up the
// host's objects. The driver never calls these; it sees the objects through
// kovra/host/host.h alone.
//
// Every call runs on the host's user-interface thread (the thread that runs
// the driver's exports and timer). The host owns every object handed out
// here until DestroyHost(); objects that are replaced (a tip of the same
// name, a device, a feature chain) stay alive until then, since the arm
// reader thread may still hold them. Call DestroyHost() only after the
// driver has been closed.

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kovra/host/host.h"
#include "outside/qmxhost/journal.h"

namespace qmxhost {

// The section of the driver's settings that add_cmm answers for "KOVRA".
inline constexpr const wchar_t* kKovraSection = L"KOVRA";

// Feature type codes of the host's feature chain. The automatic trigger
// always runs for the last six (the point-like features, whose hits the
// operator takes one by one) when the set-up's trigger flag A or the
// command's option 0x200000 is set.
inline constexpr int kFeaturePlane = 602;
inline constexpr int kFeatureCircle = 606;
inline constexpr int kFeatureCylinder = 610;
inline constexpr int kFeatureVectorPoint = 604;
inline constexpr int kFeatureSurfacePoint = 612;
inline constexpr int kFeatureSpherePoint = 618;
inline constexpr int kFeatureCylinderPoint = 619;
inline constexpr int kFeatureEdgePoint = 621;
inline constexpr int kFeatureAnglePoint = 622;

// Feature states (QueryState).
inline constexpr int kFeatureDone = 0;       // measured; the trigger looks at the next one
inline constexpr int kFeatureMeasuring = 1;  // being measured: automatic hits welcome
inline constexpr int kFeatureOnHold = 2;     // waiting for the operator: no automatic hits

// Option bit of a command's call-back object: automatic hits for every
// feature type.
inline constexpr unsigned kOptionAutoTriggerAnyFeature = 0x200000;

// One feature of a call-back's chain, with type code and state settable.
class QMXHOST_API CHostFeature : public CQMXfeature {
public:
    CHostFeature(int typeCode, int state) : typeCode_(typeCode), state_(state) {}
    int TypeCode() override;
    int QueryState() override;

    void SetTypeCode(int code) { typeCode_.store(code, std::memory_order_relaxed); }
    void SetState(int state) { state_.store(state, std::memory_order_relaxed); }
    // How often the driver asked, since construction.
    int TypeCodeQueries() const { return typeCodeQueries_.load(std::memory_order_relaxed); }
    int StateQueries() const { return stateQueries_.load(std::memory_order_relaxed); }

private:
    std::atomic<int> typeCode_;
    std::atomic<int> state_;
    std::atomic<int> typeCodeQueries_{0};
    std::atomic<int> stateQueries_{0};
};

struct HostSetup {
    std::wstring machineName = L"KOVRA";  // fills "CMM=%s" in the driver's log
    double unitScale = 25.4;              // host units per inch: 25.4 mm, 1.0 inches
    std::wstring deviceName = L"KOVRA1";  // empty: the set-up has no device
    // Start the host's own poll timer (500003) on the machine window, as the
    // host does before a driver takes over; needs an event loop thread.
    bool hostTimer = false;
};

// Creates the active machine (global_machine_active), its part program (the
// machine is its first arm) and the part program's set-up with a device.
// An earlier host is destroyed first.
QMXHOST_API CMachineInterface* CreateHost(const HostSetup& setup = {});
// Deletes every object of the host and sets global_machine_active to null.
QMXHOST_API void DestroyHost();

QMXHOST_API CMachineInterface* HostMachine();
QMXHOST_API CQMXpart_program* HostPartProgram();
QMXHOST_API CQMXsetup* HostSetupObject();

// Units of the part program: m_unitScale 25.4 (millimetres) or 1.0 (inches).
enum class Units { kMillimetres, kInches };
QMXHOST_API void SetUnits(Units units);
// Replaces the set-up's device; empty text removes it.
QMXHOST_API void SetDevice(const std::wstring& name);

// Defines (or redefines) a tip: an offset vector in host units.
QMXHOST_API CQMXtip_data* DefineTip(const std::wstring& name, const CPoint3& offset);
QMXHOST_API CQMXtip_data* FindTip(const std::wstring& name);

// Creates a named call-back object (or returns the one of that name).
QMXHOST_API CQMXinterface* DefineCallBack(const std::wstring& name);
QMXHOST_API CQMXinterface* FindCallBack(const std::wstring& name);
// The name the journal gives a call-back: its host name, else its address.
QMXHOST_API std::wstring CallBackName(const CQMXinterface* callBack);

// Replaces the call-back's feature chain by features of these (type code,
// state) pairs, first first; an empty list leaves m_feature null. Returns the
// new features, so a test can change their answers later.
QMXHOST_API std::vector<CHostFeature*> SetFeatureChain(
    CQMXinterface* callBack, const std::vector<std::pair<int, int>>& chain);

// The set-up's automatic-trigger switches.
QMXHOST_API void SetTriggerFlags(int flagA, int flagB);
// The machine's mouse-emulation members.
QMXHOST_API void SetMouse(int exitOnPress, int speed);

// The nominal feature that AutoTrigger measures against.
struct NominalFeature {
    enum Kind { kNone, kSphere, kPlane };
    Kind kind = kNone;
    CPoint3 centre;  // sphere centre, or a point on the plane (host units)
    CPoint3 normal;  // plane normal (any length but zero)
    double radius = 0.0;
};
// False (nothing changed) for a plane with a zero normal or a sphere with a
// negative radius, or values that are not finite.
QMXHOST_API bool SetNominal(const NominalFeature& nominal);
QMXHOST_API NominalFeature Nominal();

// AutoTrigger's zone, in millimetres (converted with the part program's
// unit scale): a hit is due when the tip comes within touchMm of the nominal
// surface from outside; within rangeMm the host asks for beeps, every
// nearestBeepMs at the touch distance up to farthestBeepMs at the range.
struct TriggerZone {
    double touchMm = 0.5;
    double rangeMm = 10.0;
    int nearestBeepMs = 100;
    int farthestBeepMs = 1000;
};
// False (nothing changed) unless 0 <= touchMm < rangeMm and
// 0 < nearestBeepMs <= farthestBeepMs.
QMXHOST_API bool SetTriggerZone(const TriggerZone& zone);

// What the driver handed AutoTrigger at its last call: the point tested and
// the previous point. calls counts the calls since the host was created.
struct TriggerCall {
    int calls = 0;
    CPoint3 point;
    CPoint3 previous;
};
QMXHOST_API TriggerCall LastTriggerCall();
QMXHOST_API TriggerZone CurrentTriggerZone();

// A rotary table: rot_to_table turns points by -angleDeg about the vertical
// (Z) axis through centre, into the table's frame. Without one (the start),
// rot_to_table leaves points as they are.
struct RotaryTable {
    CPoint3 centre;
    double angleDeg = 0.0;
};
QMXHOST_API void SetRotaryTable(const RotaryTable& table);
QMXHOST_API void RemoveRotaryTable();

// The folder of the host's data files (probe files). Default: the variable
// QMXHOST_DATA_DIR, else $XDG_DATA_HOME/qmxhost, else
// $HOME/.local/share/qmxhost, else <temporary folder>/qmxhost. An empty path
// restores the default.
QMXHOST_API void SetDataDir(const std::filesystem::path& folder);
QMXHOST_API std::filesystem::path DataDir();
// The file of probe record index (0 to 4) in the data folder.
QMXHOST_API std::filesystem::path ProbeFilePath(int index);

// Called with the tip whenever the driver asks a tip for its offset
// (get_meas_xyz), on the asking thread: the reader thread asks on every pass
// while a command holds a tip. It may throw, standing for a host whose tip
// fails. An empty hook removes it.
using TipQueryHook = std::function<void(const CQMXtip_data& tip)>;
QMXHOST_API void SetTipQueryHook(TipQueryHook hook);

// How QMXMessageBox reaches the operator: called (after the box is
// journalled) with the string id (-1 for the text form), the text and the
// flags, on the thread that called QMXMessageBox; returns the answer (IDOK,
// ...). Without one (headless) every box is answered IDOK at once. An empty
// presenter removes it.
using MessageBoxPresenter = std::function<int(int stringId, const std::wstring& text, UINT flags)>;
QMXHOST_API void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The host's main window (global_main_frame): it records every message it
// receives in the journal.
class QMXHOST_API CHostMainFrame : public CWnd {
public:
    CHostMainFrame();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

}  // namespace qmxhost
